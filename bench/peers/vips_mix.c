/* The mix as a libvips user would write it, for bench/compare: the picture
 * is cut into rows x cols tiles of (width / cols) x (height / rows), the
 * tiles are put together again in a shuffled order (each row of tiles joined
 * across, then the rows joined down), the result is placed over the picture
 * so the strips past the grid stay, and the picture is saved: a .jpg or
 * .jpeg OUT as a JPEG of quality 90 with 2x2 chroma subsampling, as Tilora
 * saves it, any other by its extension (a .png to check the pixels).
 *
 *   vips_mix IN OUT ROWS COLS SEED
 *
 * The picture is loaded into memory rather than into a temporary file on
 * disk, which libvips would otherwise do above its size threshold. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vips/vips.h>

static uint64_t next_random(uint64_t* state) {
    /* splitmix64: any fair shuffle will do here. */
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: vips_mix IN OUT ROWS COLS SEED\n");
        return 2;
    }
    if (VIPS_INIT(argv[0])) vips_error_exit(NULL);
    const int rows = atoi(argv[3]), cols = atoi(argv[4]);
    uint64_t state = strtoull(argv[5], NULL, 10);
    if (rows < 1 || cols < 1) {
        fprintf(stderr, "vips_mix: bad grid\n");
        return 2;
    }

    VipsImage* in = vips_image_new_from_file(argv[1], "memory", TRUE, NULL);
    if (!in) vips_error_exit(NULL);
    const int tw = in->Xsize / cols, th = in->Ysize / rows;
    if (tw < 1 || th < 1) {
        fprintf(stderr, "vips_mix: tiles of no size\n");
        return 1;
    }

    const int n = rows * cols;
    int* order = malloc(sizeof(int) * (size_t)n);
    VipsImage** tiles = malloc(sizeof(VipsImage*) * (size_t)n);
    VipsImage** strips = malloc(sizeof(VipsImage*) * (size_t)rows);
    if (!order || !tiles || !strips) return 1;
    for (int i = 0; i < n; ++i) order[i] = i;
    for (int i = n - 1; i > 0; --i) {
        const int j = (int)(next_random(&state) % (uint64_t)(i + 1));
        const int t = order[i];
        order[i] = order[j];
        order[j] = t;
    }

    for (int k = 0; k < n; ++k) {
        const int from = order[k];
        if (vips_extract_area(in, &tiles[k], (from % cols) * tw, (from / cols) * th, tw, th, NULL))
            vips_error_exit(NULL);
    }
    for (int r = 0; r < rows; ++r)
        if (vips_arrayjoin(tiles + (size_t)r * (size_t)cols, &strips[r], cols, NULL)) vips_error_exit(NULL);
    VipsImage *grid, *out;
    if (vips_arrayjoin(strips, &grid, rows, "across", 1, NULL)) vips_error_exit(NULL);
    if (vips_insert(in, grid, &out, 0, 0, NULL)) vips_error_exit(NULL);
    const char* dot = strrchr(argv[2], '.');
    const int jpeg = dot && (!g_ascii_strcasecmp(dot, ".jpg") || !g_ascii_strcasecmp(dot, ".jpeg"));
    if (jpeg ? vips_jpegsave(out, argv[2], "Q", 90, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON, NULL)
             : vips_image_write_to_file(out, argv[2], NULL))
        vips_error_exit(NULL);

    g_object_unref(out);
    g_object_unref(grid);
    for (int r = 0; r < rows; ++r) g_object_unref(strips[r]);
    for (int k = 0; k < n; ++k) g_object_unref(tiles[k]);
    g_object_unref(in);
    free(strips);
    free(tiles);
    free(order);
    vips_shutdown();
    return 0;
}
