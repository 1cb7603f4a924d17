#pragma once
// Unit main: the main window. It holds the state of the program (the loaded
// picture, the recorded tile, the current file) and its event handlers,
// each of which reads the controls, calls the core and updates the view.
#include <cstdint>
#include <memory>
#include <string>

#include <QMainWindow>

#include "picture/Bitmap.h"
#include "tiles/Random.h"
#include "tiles/TileEditor.h"
#include "tiles/TileGrid.h"
#include "ui/Dialogs.h"

class QAction;
class QMenu;
class QMenuBar;

namespace tilora {

namespace ui {
class TButton;
class TImage;
class TLabel;
class TPanel;
class TRadioGroup;
class TScrollBox;
class TSpinEdit;
}  // namespace ui

class THelpForm;

// The filters of the two file dialogs.
inline constexpr const char* kOpenFilter =
    "All (bmp;jpg;jpeg)|*.bmp;*.jpg;*.jpeg|Bitmaps (bmp)|*.bmp|Jpeg (jpg;jpeg)|*.jpg;*.jpeg";
inline constexpr const char* kSaveFilter = "Bitmaps (bmp)|*.bmp|Jpeg (jpg)|*.jpg";

class TMainForm final : public QMainWindow {
    Q_OBJECT
public:
    // displayDepth: the display's bits per pixel, read once at start.
    // random: the source of the mixing draws; without one, FormCreate seeds
    // a generator from the time of day.
    explicit TMainForm(int displayDepth, IRandom* random = nullptr);
    ~TMainForm() override;

    // Components.
    QMenuBar* MainMenu1;
    QMenu* FileMenu;
    QAction* OpenItem;
    QAction* SaveAsItem;
    QAction* ExitItem;
    ui::TFileDialog OpenDlg;
    ui::TFileDialog SaveDlg;
    ui::TImage* Image;
    ui::TPanel* Panel;
    ui::TSpinEdit* RowSE;
    ui::TSpinEdit* ColSE;
    ui::TLabel* Label1;
    ui::TLabel* Label2;
    ui::TButton* MixBtn;
    ui::TButton* RestoreBtn;
    ui::TRadioGroup* LeftClickRG;
    // What scrolls the picture and the panel together.
    ui::TScrollBox* ScrollBox;

    // Event handlers. HelpMenuClick is bound to nothing.
    void OpenItemClick();
    void FormCreate();
    void SaveAsItemClick();
    void MixBtnClick();
    void FormDestroy();
    void ExitItemClick();
    void FormMouseDown(Qt::MouseButton button, int32_t x, int32_t y);
    void ImageMouseDown(Qt::MouseButton button, int32_t x, int32_t y);
    void ImageMouseUp(Qt::MouseButton button, int32_t x, int32_t y);
    void RestoreBtnClick();
    void HelpMenuClick();

    const TBitmap& LoadedImage() const { return FLoadedImage; }
    const std::string& FileName() const { return FFileName; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateComponents();
    // Its steps, in order.
    void CreateMenu();
    void CreatePanel();
    void SetTabOrder();
    void ConnectHandlers();
    void PlaceWindow();
    void SetFileName(const std::string& name);
    void UpdateCaption();

    TTileGrid Grid() const;
    int32_t TileWidth() const;
    int32_t TileHeight() const;
    TRect TileRectAt(int32_t x, int32_t y) const;
    TLeftClickMode LeftClickMode() const;
    void EditRecordedTile(TLeftClickMode mode);
    void SwapTiles(const TRect& start, const TRect& drop);
    void FlipTileHorz();
    void FlipTileVert();
    void RotateTile90();
    void RotateTileMinus90();

    TBitmap FLoadedImage;
    TRecordedTile FTile;  // FTileLeft and FTileTop: the tile of the last accepted left press
    std::string FFileName;

    int FDisplayDepth;
    IRandom* FRandom;
    std::unique_ptr<IRandom> FOwnRandom;
    std::unique_ptr<THelpForm> HelpForm;
};

// The one main window, from its creation to its destruction.
extern TMainForm* MainForm;

}  // namespace tilora
