// Draws a landscape-like test picture of any size and writes it as a binary
// PPM and a 24-bit BMP:
//   make_picture WIDTH HEIGHT OUT.ppm OUT.bmp
// Codecs and copies behave differently on flat areas than on photographs, so
// the picture has what photographs have: smooth gradients (sky), texture at
// several scales (clouds, rock, grass), hard edges (skyline, houses, windows)
// and sensor-like grain. The same size always gives the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

float Lattice(int32_t x, int32_t y, uint32_t seed) { return float(Hash(x, y, seed) >> 8) * (1.0f / 16777216.0f); }

// Smoothly interpolated value noise in 0..1, one lattice cell per `scale` pixels.
float ValueNoise(float x, float y, float scale, uint32_t seed) {
    const float fx = x / scale, fy = y / scale;
    const float flx = std::floor(fx), fly = std::floor(fy);
    const int32_t ix = int32_t(flx), iy = int32_t(fly);
    float tx = fx - flx, ty = fy - fly;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
    const float c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
    const float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

// Several octaves, finest last; about 0..1.
float Fbm(float x, float y, float scale, int octaves, uint32_t seed) {
    float sum = 0, weight = 0.5f, total = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += weight * ValueNoise(x, y, scale, seed + uint32_t(i));
        total += weight;
        weight *= 0.5f;
        scale *= 0.5f;
    }
    return sum / total;
}

uint8_t Clamp(float v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v + 0.5f); }

struct THouse {
    int32_t Left, Top, Right, Bottom;
    float R, G, B;
};

struct TScene {
    int32_t Width, Height;
    float Unit;                    // one thousandth of the shorter side
    std::vector<int32_t> Skyline;  // first mountain row in each column
    std::vector<int32_t> Meadow;   // first meadow row in each column
    std::vector<THouse> Houses;
    float SunX, SunY, SunR;
};

TScene MakeScene(int32_t w, int32_t h) {
    TScene s{w, h, float(std::min(w, h)) / 1000.0f, {}, {}, {}, 0, 0, 0};
    s.Skyline.resize(size_t(w));
    s.Meadow.resize(size_t(w));
    for (int32_t x = 0; x < w; ++x) {
        const float u = float(x) / s.Unit;  // resolution-independent
        const float ridge = Fbm(u, 0, 180, 6, 11) * 0.30f + Fbm(u, 0, 25, 3, 12) * 0.03f;
        s.Skyline[size_t(x)] = int32_t(float(h) * (0.22f + ridge));
        s.Meadow[size_t(x)] = int32_t(float(h) * (0.60f + 0.04f * std::sin(u / 140.0f) + 0.02f * Fbm(u, 5, 60, 3, 13)));
    }
    // Houses on the meadow: flat walls with hard edges.
    for (int i = 0; i < 9; ++i) {
        const uint32_t r = Hash(i, 0, 99);
        const int32_t hw = int32_t(s.Unit * float(40 + (r & 63)));
        const int32_t hh = int32_t(s.Unit * float(35 + ((r >> 6) & 31)));
        const int32_t left = int32_t(float(w) * (0.04f + 0.105f * float(i)));
        const int32_t base =
            s.Meadow[size_t(std::clamp(left, 0, w - 1))] + int32_t(s.Unit * float(20 + ((r >> 12) & 63)));
        s.Houses.push_back({left, base - hh, std::min(left + hw, w), std::min(base, h), float(150 + ((r >> 18) & 63)),
                            float(90 + ((r >> 22) & 63)), float(60 + ((r >> 26) & 31))});
    }
    s.SunX = float(w) * 0.78f;
    s.SunY = float(h) * 0.12f;
    s.SunR = s.Unit * 45;
    return s;
}

void Shade(const TScene& s, int32_t x, int32_t y, uint8_t* rgb) {
    const float u = float(x) / s.Unit, v = float(y) / s.Unit;
    const float fy = float(y) / float(s.Height);
    float r, g, b;
    if (y < s.Skyline[size_t(x)]) {
        // Sky: a gradient towards the horizon, soft clouds, a sun with a hard rim.
        r = 70 + 140 * fy;
        g = 120 + 110 * fy;
        b = 215 + 30 * fy;
        const float cloud = std::max(0.0f, Fbm(u, v * 2.2f, 220, 5, 21) - 0.48f) * 2.6f;
        r += (250 - r) * std::min(cloud, 1.0f);
        g += (250 - g) * std::min(cloud, 1.0f);
        b += (252 - b) * std::min(cloud, 1.0f);
        const float dx = float(x) - s.SunX, dy = float(y) - s.SunY;
        if (dx * dx + dy * dy < s.SunR * s.SunR) r = 255, g = 244, b = 190;
    } else if (y < s.Meadow[size_t(x)]) {
        // Rock: blue-grey, lit from the left, with strata and cracks.
        const float rock = Fbm(u * 1.3f, v, 70, 6, 31);
        const float strata = 0.5f + 0.5f * std::sin(v / 6.0f + rock * 9.0f);
        const float depth = float(y - s.Skyline[size_t(x)]) / float(s.Height);
        const float light = 0.95f + 0.6f * (rock - 0.5f) - depth * 0.7f;
        r = (95 + 40 * strata) * light;
        g = (100 + 35 * strata) * light;
        b = (120 + 30 * strata) * light;
    } else {
        // Meadow: green, lighter in the distance, fine grass texture and flowers.
        const float grass = Fbm(u * 4.0f, v, 12, 4, 41);
        const float patch = Fbm(u, v, 160, 3, 42);
        r = 40 + 60 * patch + 50 * grass - 30 * fy;
        g = 95 + 70 * patch + 60 * grass - 40 * fy;
        b = 25 + 30 * grass;
        if ((Hash(int32_t(u / 3), int32_t(v / 3), 43) & 1023) == 0) r = 235, g = 225, b = 60;
    }
    for (const THouse& house : s.Houses) {
        if (x < house.Left || x >= house.Right || y < house.Top || y >= house.Bottom) continue;
        const int32_t hw = house.Right - house.Left, hh = house.Bottom - house.Top;
        const int32_t wx = (x - house.Left) * 8 / std::max(hw, 1), wy = (y - house.Top) * 6 / std::max(hh, 1);
        const bool window = (wx % 2 == 1) && (wy % 2 == 1) && wx < 7 && wy < 5;
        const float brick = 0.9f + 0.2f * Lattice((x - house.Left) / 9, (y - house.Top) / 4, 51);
        r = window ? 40 : house.R * brick;
        g = window ? 55 : house.G * brick;
        b = window ? 75 : house.B * brick;
    }
    // Grain, as a sensor adds it.
    const uint32_t n = Hash(x, y, 61);
    rgb[0] = Clamp(r + float(int(n & 15) - 8));
    rgb[1] = Clamp(g + float(int((n >> 4) & 15) - 8));
    rgb[2] = Clamp(b + float(int((n >> 8) & 15) - 8));
}

bool WriteFile(const char* name, const std::vector<uint8_t>& head, const std::vector<uint8_t>& body) {
    FILE* f = std::fopen(name, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
                    std::fwrite(body.data(), 1, body.size(), f) == body.size();
    return std::fclose(f) == 0 && ok;
}

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(value >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_picture WIDTH HEIGHT OUT.ppm OUT.bmp\n");
        return 2;
    }
    const int32_t w = std::atoi(argv[1]), h = std::atoi(argv[2]);
    if (w < 16 || h < 16 || w > 40000 || h > 40000) {
        std::fprintf(stderr, "make_picture: sizes from 16 to 40000\n");
        return 2;
    }
    const TScene scene = MakeScene(w, h);
    const size_t rowBytes = size_t(w) * 3;
    std::vector<uint8_t> rgb(rowBytes * size_t(h));

    // Rows in interleaved bands, one band set per core.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int32_t y = int32_t(t); y < h; y += int32_t(threads))
                for (int32_t x = 0; x < w; ++x) Shade(scene, x, y, &rgb[size_t(y) * rowBytes + size_t(x) * 3]);
        });
    for (std::thread& th : pool) th.join();

    char header[64];
    const int n = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", w, h);
    if (!WriteFile(argv[3], std::vector<uint8_t>(header, header + n), rgb)) {
        std::perror(argv[3]);
        return 1;
    }

    // BMP: bottom-up rows of blue, green, red, each padded to four bytes.
    const size_t stride = (rowBytes + 3) & ~size_t(3);
    std::vector<uint8_t> bmpHead(54, 0), pixels(stride * size_t(h), 0);
    bmpHead[0] = 'B';
    bmpHead[1] = 'M';
    Put32(bmpHead, 2, uint32_t(54 + pixels.size()));
    Put32(bmpHead, 10, 54);
    Put32(bmpHead, 14, 40);
    Put32(bmpHead, 18, uint32_t(w));
    Put32(bmpHead, 22, uint32_t(h));
    bmpHead[26] = 1;
    bmpHead[28] = 24;
    Put32(bmpHead, 34, uint32_t(pixels.size()));
    Put32(bmpHead, 38, 2835);  // 72 dpi
    Put32(bmpHead, 42, 2835);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* from = &rgb[size_t(y) * rowBytes];
        uint8_t* to = &pixels[size_t(h - 1 - y) * stride];
        for (int32_t x = 0; x < w; ++x, from += 3, to += 3) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    }
    if (!WriteFile(argv[4], bmpHead, pixels)) {
        std::perror(argv[4]);
        return 1;
    }
    return 0;
}
