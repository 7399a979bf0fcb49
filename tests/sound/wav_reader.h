// Reads the WAV files the sound layer writes, for measuring them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct wav_data {
    bool ok = false;
    uint32_t riff_size = 0, channels = 0, srate = 0, byte_rate = 0, align = 0, bits = 0;
    uint32_t data_size = 0;
    size_t file_size = 0;
    std::vector<int16_t> samples;
};

inline uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
inline uint32_t le16(const uint8_t* p) { return p[0] | p[1] << 8; }

inline std::vector<uint8_t> read_file(const std::string& name) {
    std::vector<uint8_t> v;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return v;
    int c;
    while ((c = std::getc(f)) != EOF) v.push_back(uint8_t(c));
    std::fclose(f);
    return v;
}

inline wav_data read_wav(const std::string& name) {
    wav_data w;
    std::vector<uint8_t> b = read_file(name);
    w.file_size = b.size();
    if (b.size() < 44) return w;
    const uint8_t* p = b.data();
    if (std::string(p, p + 4) != "RIFF" || std::string(p + 8, p + 16) != "WAVEfmt " ||
        std::string(p + 36, p + 40) != "data" || le32(p + 16) != 16 || le16(p + 20) != 1)
        return w;
    w.riff_size = le32(p + 4);
    w.channels = le16(p + 22);
    w.srate = le32(p + 24);
    w.byte_rate = le32(p + 28);
    w.align = le16(p + 32);
    w.bits = le16(p + 34);
    w.data_size = le32(p + 40);
    for (size_t i = 44; i + 1 < b.size(); i += 2) w.samples.push_back(int16_t(b[i] | b[i + 1] << 8));
    w.ok = true;
    return w;
}

// Rising zero crossings (through `mid`) of the samples in [from, to).
inline std::vector<size_t> rising_crossings(const std::vector<int16_t>& s, size_t from, size_t to, int mid = 0) {
    std::vector<size_t> x;
    for (size_t i = from + 1; i < to && i < s.size(); ++i)
        if (s[i - 1] < mid && s[i] >= mid) x.push_back(i);
    return x;
}

// Mean frequency of the rising crossings, in Hz.
inline double crossing_frequency(const std::vector<size_t>& x, uint32_t srate) {
    if (x.size() < 2) return 0;
    return double(x.size() - 1) * srate / double(x.back() - x.front());
}

struct temp_dir {
    std::string path;
    temp_dir() {
        char t[] = "/tmp/zx_sound_XXXXXX";
        path = mkdtemp(t) ? t : "/tmp";
    }
    ~temp_dir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const char* name) const { return path + "/" + name; }
};
