// Writes the four alarm sounds as 16-bit PCM mono RIFF/WAVE files:
//   knock43.wav   three damped low thumps
//   drill167.wav  a buzzing, wobbling sawtooth
//   alarm90.wav   a two-tone siren
//   sonar120.wav  a decaying ping with its echo
// Usage: tarnwick_make_sounds <output directory>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kSampleRate = 22050;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Samples in [-1, 1] for time t seconds.
using SoundShape = std::function<double(double)>;

struct SoundFile {
    const char* m_szName;
    double m_fSeconds;
    SoundShape m_fnShape;
};

double Envelope(double t, double fAttack, double fLength)
{
    // Short linear fades keep the ends free of clicks.
    const double fRelease = 0.02;
    if (t < fAttack)
        return t / fAttack;
    if (t > fLength - fRelease)
        return std::max(0.0, (fLength - t) / fRelease);
    return 1.0;
}

double Knock(double t)
{
    // Thumps at 0, 0.17 and 0.34 s: a falling low sine with a fast decay.
    double f = 0.0;
    for (double fStart : {0.0, 0.17, 0.34}) {
        const double d = t - fStart;
        if (d < 0.0 || d > 0.16)
            continue;
        const double fPhase = kTwoPi * (95.0 * d - 40.0 * d * d);
        f += std::exp(-d / 0.035) * (std::sin(fPhase) + 0.3 * std::sin(2.0 * fPhase));
    }
    return 0.75 * f;
}

double Drill(double t)
{
    // Sawtooth near 167 Hz, its pitch wobbling 9 Hz and its loudness 28 Hz.
    // The cycles so far: the integral of 167 + 12 sin(2 pi 9 t).
    const double fCycles = 167.0 * t + 12.0 / (kTwoPi * 9.0) * (1.0 - std::cos(kTwoPi * 9.0 * t));
    const double fSaw = 2.0 * (fCycles - std::floor(fCycles)) - 1.0;
    const double fAm = 0.65 + 0.35 * std::sin(kTwoPi * 28.0 * t);
    return 0.6 * fSaw * fAm * Envelope(t, 0.03, 0.8);
}

double Alarm(double t)
{
    // 0.15 s of 960 Hz, then 0.15 s of 720 Hz, four times over; the phase
    // runs on across each change of tone so that the changes do not click.
    const double fStep = 0.15;
    const int nStep = static_cast<int>(t / fStep);
    const double fFreq = nStep % 2 == 0 ? 960.0 : 720.0;
    const double fCycles = fStep * (960.0 * ((nStep + 1) / 2) + 720.0 * (nStep / 2)) + fFreq * (t - nStep * fStep);
    const double fPhase = kTwoPi * fCycles;
    return 0.5 * (std::sin(fPhase) + 0.25 * std::sin(3.0 * fPhase)) * Envelope(t, 0.01, 1.2);
}

double Sonar(double t)
{
    // A 1200 Hz ping and its echo 0.35 s later at a third of the loudness.
    auto ping = [](double d) {
        return d < 0.0 ? 0.0 : std::min(1.0, d / 0.005) * std::exp(-d / 0.22) * std::sin(kTwoPi * 1200.0 * d);
    };
    return 0.7 * (ping(t) + 0.35 * ping(t - 0.35)) * Envelope(t, 0.001, 1.2);
}

void PutLe(std::vector<uint8_t>& aOut, uint32_t n, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        aOut.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

// Header (RFC 2361 / the RIFF WAVE layout), then the samples.
std::vector<uint8_t> MakeWave(const SoundFile& sound)
{
    const uint32_t nSamples = static_cast<uint32_t>(sound.m_fSeconds * kSampleRate);
    const uint32_t nDataBytes = nSamples * 2;
    std::vector<uint8_t> aOut;
    aOut.reserve(44 + nDataBytes);
    const auto putTag = [&](const char* sz) { aOut.insert(aOut.end(), sz, sz + 4); };
    putTag("RIFF");
    PutLe(aOut, 36 + nDataBytes, 4);
    putTag("WAVE");
    putTag("fmt ");
    PutLe(aOut, 16, 4);               // fmt chunk size
    PutLe(aOut, 1, 2);                // PCM
    PutLe(aOut, 1, 2);                // mono
    PutLe(aOut, kSampleRate, 4);
    PutLe(aOut, kSampleRate * 2, 4);  // byte rate
    PutLe(aOut, 2, 2);                // block align
    PutLe(aOut, 16, 2);               // bits per sample
    putTag("data");
    PutLe(aOut, nDataBytes, 4);
    for (uint32_t i = 0; i < nSamples; ++i) {
        const double f = std::clamp(sound.m_fnShape(static_cast<double>(i) / kSampleRate), -1.0, 1.0);
        PutLe(aOut, static_cast<uint16_t>(static_cast<int16_t>(std::lround(f * 32767.0))), 2);
    }
    return aOut;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);

    const SoundFile aSounds[] = {
        {"knock43.wav", 0.55, Knock},
        {"drill167.wav", 0.8, Drill},
        {"alarm90.wav", 1.2, Alarm},
        {"sonar120.wav", 1.2, Sonar},
    };
    for (const SoundFile& sound : aSounds) {
        const std::vector<uint8_t> aWave = MakeWave(sound);
        std::ofstream out(dir / sound.m_szName, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(aWave.data()), static_cast<std::streamsize>(aWave.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (dir / sound.m_szName).c_str());
            return 1;
        }
    }
    return 0;
}
