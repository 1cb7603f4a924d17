#include "app/main.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>

#include "app/HelpUnit.h"
#include "files/CountText.h"
#include "files/KestUnit.h"
#include "files/PictureFiles.h"
#include "tiles/Mix.h"
#include "tiles/TileEdit.h"
#include "tiles/TileEditor.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Cursor.h"
#include "ui/Image.h"
#include "ui/SpinEdit.h"

namespace tilora {

TMainForm* MainForm = nullptr;

namespace {
// The window's outer size, and its client area under the menu bar.
constexpr int kOuterWidth = 464, kOuterHeight = 375;
constexpr int kClientWidth = kEmptyControlSize.Width, kClientHeight = kEmptyControlSize.Height;
}  // namespace

TMainForm::TMainForm(int displayDepth, IRandom* random) : FDisplayDepth(displayDepth), FRandom(random) {
    MainForm = this;
    CreateComponents();
    ui::Guarded([this] { FormCreate(); });
}

TMainForm::~TMainForm() {
    ui::Guarded([this] { FormDestroy(); });
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::CreateComponents() {
    QFont font = this->font();
    font.setPixelSize(11);  // 8 points at 96 pixels per inch
    setFont(font);
    setWindowIcon(ui::ApplicationIcon());  // its dialogs inherit it

    CreateMenu();
    CreatePanel();
    SetTabOrder();
    ConnectHandlers();
    PlaceWindow();

    // The first control in tab order takes the focus, its text selected.
    RowSE->setFocus(Qt::TabFocusReason);
    RowSE->Edit()->selectAll();
}

void TMainForm::CreateMenu() {
    MainMenu1 = menuBar();
    FileMenu = MainMenu1->addMenu(QStringLiteral("&File"));
    OpenItem = FileMenu->addAction(QStringLiteral("&Open..."));
    OpenItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    SaveAsItem = FileMenu->addAction(QStringLiteral("Save &As..."));
    SaveAsItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    ExitItem = FileMenu->addAction(QStringLiteral("E&xit"));

    OpenDlg.Filter = kOpenFilter;
    SaveDlg.Filter = kSaveFilter;
}

void TMainForm::CreatePanel() {
    ScrollBox = new ui::TScrollBox(this);
    setCentralWidget(ScrollBox);
    QWidget* content = ScrollBox->Content();

    Image = new ui::TImage(content);
    Image->setGeometry(0, 0, kClientWidth, kClientHeight);

    Panel = new ui::TPanel(content);
    Panel->setGeometry(8, 8, 105, 249);
    Label1 = new ui::TLabel(QStringLiteral("&Rows"), Panel);
    Label1->setGeometry(8, 8, 27, 13);
    Label2 = new ui::TLabel(QStringLiteral("&Cols"), Panel);
    Label2->setGeometry(56, 8, 20, 13);
    RowSE = new ui::TSpinEdit(Panel, kMinCount, kMaxCount);
    RowSE->setGeometry(8, 24, 41, 22);
    ColSE = new ui::TSpinEdit(Panel, kMinCount, kMaxCount);
    ColSE->setGeometry(56, 24, 41, 22);
    Label1->setBuddy(RowSE);
    Label2->setBuddy(ColSE);
    // Labels size themselves to their caption, from their top-left corner.
    Label1->resize(Label1->sizeHint());
    Label2->resize(Label2->sizeHint());
    MixBtn = new ui::TButton(QStringLiteral("&Mix Image"), Panel);
    MixBtn->setGeometry(8, 56, 89, 33);
    RestoreBtn = new ui::TButton(QStringLiteral("Restore &Image"), Panel);
    RestoreBtn->setGeometry(8, 96, 89, 33);
    LeftClickRG =
        new ui::TRadioGroup(QStringLiteral("&Left Click"),
                            {QStringLiteral("Drags"), QStringLiteral("Flip Horz"), QStringLiteral("Flip Vert"),
                             QStringLiteral("Rotate 90"), QStringLiteral("Rotate -90")},
                            Panel);
    LeftClickRG->setGeometry(8, 144, 89, 97);

    ScrollBox->Watch(Image);
    ScrollBox->Watch(Panel);
}

void TMainForm::SetTabOrder() {
    setTabOrder(RowSE, ColSE);
    setTabOrder(ColSE, MixBtn);
    setTabOrder(MixBtn, RestoreBtn);
    setTabOrder(RestoreBtn, LeftClickRG->Item(0));
    for (int i = 1; i < LeftClickRG->Count(); ++i) setTabOrder(LeftClickRG->Item(i - 1), LeftClickRG->Item(i));
}

void TMainForm::ConnectHandlers() {
    // Every handler is entered through the guard.
    connect(OpenItem, &QAction::triggered, this, [this] { ui::Guarded([this] { OpenItemClick(); }); });
    connect(SaveAsItem, &QAction::triggered, this, [this] { ui::Guarded([this] { SaveAsItemClick(); }); });
    connect(ExitItem, &QAction::triggered, this, [this] { ui::Guarded([this] { ExitItemClick(); }); });
    connect(MixBtn, &QPushButton::clicked, this, [this] { ui::Guarded([this] { MixBtnClick(); }); });
    connect(RestoreBtn, &QPushButton::clicked, this, [this] { ui::Guarded([this] { RestoreBtnClick(); }); });
    Image->OnMouseDown = [this](Qt::MouseButton button, int32_t x, int32_t y) {
        ui::Guarded([&] { ImageMouseDown(button, x, y); });
    };
    Image->OnMouseUp = [this](Qt::MouseButton button, int32_t x, int32_t y) {
        ui::Guarded([&] { ImageMouseUp(button, x, y); });
    };
}

void TMainForm::PlaceWindow() {
    // Client area 456 x 329 under the menu bar, centred by the outer size.
    resize(kClientWidth, kClientHeight + MainMenu1->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + std::max(0, (area.width() - kOuterWidth) / 2),
             area.y() + std::max(0, (area.height() - kOuterHeight) / 2));
    }
}

// ---- start, state and end

void TMainForm::FormCreate() {
    if (!FRandom) {
        FOwnRandom = std::make_unique<TRandom>(TRandom::TimeOfDaySeed());
        FRandom = FOwnRandom.get();
    }
    SetFileName("");
    FLoadedImage = TBitmap();
}

void TMainForm::FormDestroy() { FLoadedImage = TBitmap(); }

void TMainForm::SetFileName(const std::string& name) {
    FFileName = name;
    const bool open = !name.empty();
    SaveAsItem->setEnabled(open);
    MixBtn->setEnabled(open);
    RestoreBtn->setEnabled(open);
    UpdateCaption();
}

void TMainForm::UpdateCaption() {
    QString caption = QStringLiteral("Tilora");
    if (!FFileName.empty()) caption += QStringLiteral(" - ") + QString::fromStdString(FFileName);
    setWindowTitle(caption);
    ui::Application().Title = "Tilora";
}

void TMainForm::ExitItemClick() { ui::Application().Terminate(); }

// Closing the main window ends the program, without a question.
void TMainForm::closeEvent(QCloseEvent* event) {
    event->accept();
    ui::Application().Terminate();
}

// Presses on bare window area: those that no control took.
void TMainForm::mousePressEvent(QMouseEvent* event) {
    event->accept();
    const QPoint p = event->position().toPoint();
    ui::Guarded([&] { FormMouseDown(event->button(), p.x(), p.y()); });
}

void TMainForm::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void TMainForm::FormMouseDown(Qt::MouseButton button, int32_t, int32_t) {
    if (button == Qt::RightButton) Panel->setVisible(Panel->isHidden());
}

void TMainForm::HelpMenuClick() {
    if (!HelpForm) HelpForm = std::make_unique<THelpForm>(this);
    ui::Application().Dialogs().ShowModal(*HelpForm);
}

// ---- the grid

TTileGrid TMainForm::Grid() const {
    return {{Image->width(), Image->height()},
            ReadCount(RowSE->Text().toStdString()),
            ReadCount(ColSE->Text().toStdString())};
}

int32_t TMainForm::TileWidth() const { return Grid().TileWidth(); }

int32_t TMainForm::TileHeight() const { return Grid().TileHeight(); }

TRect TMainForm::TileRectAt(int32_t x, int32_t y) const { return Grid().TileRectAt(x, y); }

// ---- mix and restore

void TMainForm::MixBtnClick() {
    const TTileGrid grid = Grid();
    MixTiles(Image->Picture(), FLoadedImage, grid, *FRandom);
    Image->Changed(Rect(0, 0, grid.Cols * grid.TileWidth(), grid.Rows * grid.TileHeight()));
}

void TMainForm::RestoreBtnClick() {
    RestoreTiles(Image->Picture(), FLoadedImage);
    Image->Changed(FLoadedImage.Bounds());
}

// ---- editing with the mouse

namespace {
TMouseButton ButtonOf(Qt::MouseButton button) {
    return button == Qt::LeftButton    ? TMouseButton::Left
           : button == Qt::RightButton ? TMouseButton::Right
                                       : TMouseButton::Middle;
}
}  // namespace

TLeftClickMode TMainForm::LeftClickMode() const { return TLeftClickMode(LeftClickRG->ItemIndex()); }

void TMainForm::ImageMouseDown(Qt::MouseButton button, int32_t x, int32_t y) {
    if (button == Qt::RightButton) {
        Panel->setVisible(Panel->isHidden());
        return;
    }
    if (!PressEdits(ButtonOf(button), !FFileName.empty())) return;
    RecordTile(FTile, Grid(), x, y);
    switch (LeftClickMode()) {
    case TLeftClickMode::Drags: ui::Screen().SetCursor(ui::crDrag); break;
    case TLeftClickMode::FlipHorz: FlipTileHorz(); break;
    case TLeftClickMode::FlipVert: FlipTileVert(); break;
    case TLeftClickMode::Rotate90: RotateTile90(); break;
    case TLeftClickMode::RotateMinus90: RotateTileMinus90(); break;
    }
}

void TMainForm::ImageMouseUp(Qt::MouseButton button, int32_t x, int32_t y) {
    if (!ReleaseDrops(ButtonOf(button), LeftClickMode(), !FFileName.empty())) return;
    ui::Screen().SetCursor(ui::crDefault);
    const TDropTiles tiles = DropTiles(FTile, Grid(), x, y);
    SwapTiles(tiles.Start, tiles.Drop);
}

void TMainForm::SwapTiles(const TRect& start, const TRect& drop) {
    tilora::SwapTiles(Image->Picture(), start, drop);
    Image->Changed(start);
    Image->Changed(drop);
}

// A flip or turn of the recorded tile under the hourglass.
void TMainForm::EditRecordedTile(TLeftClickMode mode) {
    ui::Screen().SetCursor(ui::crHourGlass);
    const TRect changed = ApplyPressMode(Image->Picture(), FTile, Grid(), mode);
    ui::Screen().SetCursor(ui::crDefault);
    Image->Changed(changed);
}

void TMainForm::FlipTileHorz() { EditRecordedTile(TLeftClickMode::FlipHorz); }
void TMainForm::FlipTileVert() { EditRecordedTile(TLeftClickMode::FlipVert); }
void TMainForm::RotateTile90() { EditRecordedTile(TLeftClickMode::Rotate90); }
void TMainForm::RotateTileMinus90() { EditRecordedTile(TLeftClickMode::RotateMinus90); }

// ---- files

void TMainForm::OpenItemClick() {
    if (!ui::Application().Dialogs().ExecuteOpenDialog(OpenDlg)) return;
    const std::string name = OpenDlg.FileName;
    // The checks, the decoding and their messages; nothing changes on failure.
    if (const auto failure = OpenPictureFile(name, FDisplayDepth, FLoadedImage)) {
        ui::Application().Dialogs().MsgBox(failure->Message, ui::TMsgDlgType::mtError);
        return;
    }
    Image->AssignPicture(FLoadedImage);
    SetFileName(name);
}

void TMainForm::SaveAsItemClick() {
    SaveDlg.FileName = ReplaceExt(FFileName, "");
    SaveDlg.FilterIndex = FilterIndexOf(ExtractFileExt(FFileName), SaveDlg.Filter);
    if (!ui::Application().Dialogs().ExecuteSaveDialog(SaveDlg)) return;
    // The entry chosen decides the type; a typed extension is replaced.
    const TPictureType type =
        SaveDlg.FilterIndex == FilterIndexOf(".bmp", SaveDlg.Filter) ? TPictureType::Bitmap : TPictureType::Jpeg;
    const std::string name = ReplaceExt(SaveDlg.FileName, type == TPictureType::Bitmap ? "bmp" : "jpg");
    // The caption shows the new name before the write, also if it fails.
    SetFileName(name);
    SavePictureFile(Image->Picture(), FFileName, type);
}

}  // namespace tilora
