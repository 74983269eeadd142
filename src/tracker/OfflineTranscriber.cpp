#include "tracker/OfflineTranscriber.h"

#include "tracker/BitReversal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float kPi = 3.14159265358979f;

int nextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}

// In-place radix-2 transform of one fixed size, on separate real and imaginary parts so that the
// butterflies of a stage vectorise.
class Fft
{
  public:
    explicit Fft(int size) : n(size), reversed(bitReversedOrder(size))
    {
        // Each stage's twiddles lie together: stage `half` at [half - 1, 2 * half - 1).
        for (int half = 1; half < n; half *= 2)
            for (int k = 0; k < half; ++k)
            {
                const double angle = -kPi * double(k) / double(half);
                cosines.push_back(float(std::cos(angle)));
                sines.push_back(float(std::sin(angle)));
            }
    }

    int size() const { return n; }

    // Unscaled either way.
    void forward(float* re, float* im) const { transform(re, im, 1.0f); }
    void inverse(float* re, float* im) const { transform(re, im, -1.0f); }

  private:
    void transform(float* re, float* im, float sign) const
    {
        for (int i = 0; i < n; ++i)
        {
            const int r = reversed[static_cast<size_t>(i)];
            if (i < r)
            {
                std::swap(re[i], re[r]);
                std::swap(im[i], im[r]);
            }
        }
        for (int half = 1; half < n; half *= 2)
        {
            const float* wr = cosines.data() + (half - 1);
            const float* wiBase = sines.data() + (half - 1);
            for (int start = 0; start < n; start += 2 * half)
            {
                float* ar = re + start;
                float* ai = im + start;
                float* br = re + start + half;
                float* bi = im + start + half;
                for (int k = 0; k < half; ++k)
                {
                    const float wi = sign * wiBase[k];
                    const float tr = br[k] * wr[k] - bi[k] * wi;
                    const float ti = br[k] * wi + bi[k] * wr[k];
                    br[k] = ar[k] - tr;
                    bi[k] = ai[k] - ti;
                    ar[k] += tr;
                    ai[k] += ti;
                }
            }
        }
    }

    int n;
    std::vector<float> cosines, sines;
    std::vector<int> reversed;
};

float median(std::vector<float> v)
{
    if (v.empty())
        return std::numeric_limits<float>::quiet_NaN();
    const auto middle = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    return *middle;
}

// One analysis frame of the pitch curve.
struct PitchFrame
{
    float midi = 0.0f;         // NaN when no period stands out
    float aperiodicity = 1.0f; // the difference function's normalised minimum
    float levelDb = -120.0f;
};

struct Start
{
    int64_t sample = 0;
    bool attack = true; // false: a legato change found in the pitch curve
    float strength = 0.0f;
};
} // namespace

std::vector<OfflineTranscriber::Note> OfflineTranscriber::transcribe(const float* x, int64_t count,
                                                                     int rate) const
{
    std::vector<Note> notes;
    if (count <= 0 || rate <= 0)
        return notes;
    const auto at = [x, count](int64_t i) { return i >= 0 && i < count ? x[i] : 0.0f; };

    // --- Pitch: a difference function over a decimated copy --------------------------------------
    const int decimation = std::max(1, int(std::lround(double(rate) / 11025.0)));
    const double lowRate = double(rate) / decimation;
    const int64_t lowCount = count / decimation + 1;
    std::vector<float> low(static_cast<size_t>(lowCount), 0.0f);
    {
        const int half = 4 * decimation;
        std::vector<float> taps(static_cast<size_t>(2 * half + 1));
        const double cutoff = 0.42 / decimation; // of the full rate
        double sum = 0.0;
        for (int k = -half; k <= half; ++k)
        {
            const double sinc = k == 0 ? 2.0 * cutoff : std::sin(2.0 * M_PI * cutoff * k) / (M_PI * k);
            const double window = 0.54 + 0.46 * std::cos(M_PI * k / (half + 1));
            taps[static_cast<size_t>(k + half)] = float(sinc * window);
            sum += sinc * window;
        }
        for (auto& t : taps)
            t = float(t / sum);
        for (int64_t m = 0; m < lowCount; ++m)
        {
            const int64_t centre = m * decimation;
            float acc = 0.0f;
            if (centre - half >= 0 && centre + half < count)
                for (int k = -half; k <= half; ++k)
                    acc += taps[static_cast<size_t>(k + half)] * x[centre + k];
            else
                for (int k = -half; k <= half; ++k)
                    acc += taps[static_cast<size_t>(k + half)] * at(centre + k);
            low[static_cast<size_t>(m)] = acc;
        }
    }

    const int pitchHop = std::max(1, int(std::lround(0.0058 * lowRate)));
    const int window = nextPowerOfTwo(int(0.040 * lowRate));
    const int maxLag = std::min(window, int(lowRate / settings.lowestHz) + 2);
    const int minLag = std::max(2, int(lowRate / settings.highestHz));
    const Fft pitchFft(nextPowerOfTwo(window + maxLag));
    const int pn = pitchFft.size();
    const int64_t pitchFrames = lowCount / pitchHop + 1;
    std::vector<PitchFrame> frames(static_cast<size_t>(pitchFrames));
    {
        std::vector<float> zr(static_cast<size_t>(pn)), zi(static_cast<size_t>(pn));
        std::vector<float> b(static_cast<size_t>(window + maxLag));
        std::vector<double> cumulative(static_cast<size_t>(window + maxLag + 1));
        std::vector<float> d(static_cast<size_t>(maxLag + 1));
        for (int64_t f = 0; f < pitchFrames; ++f)
        {
            const int64_t begin = f * pitchHop - window / 2;
            for (int j = 0; j < window + maxLag; ++j)
            {
                const int64_t i = begin + j;
                b[static_cast<size_t>(j)] = i >= 0 && i < lowCount ? low[static_cast<size_t>(i)] : 0.0f;
            }
            cumulative[0] = 0.0;
            for (int j = 0; j < window + maxLag; ++j)
                cumulative[static_cast<size_t>(j + 1)] =
                    cumulative[static_cast<size_t>(j)] +
                    double(b[static_cast<size_t>(j)]) * b[static_cast<size_t>(j)];
            auto& frame = frames[static_cast<size_t>(f)];
            const double energy = cumulative[static_cast<size_t>(window)];
            frame.levelDb = float(10.0 * std::log10(energy / window + 1e-12));
            frame.midi = std::numeric_limits<float>::quiet_NaN();
            if (energy < 1e-9)
                continue;
            for (int j = 0; j < pn; ++j)
            {
                zr[static_cast<size_t>(j)] = j < window ? b[static_cast<size_t>(j)] : 0.0f;
                zi[static_cast<size_t>(j)] = j < window + maxLag ? b[static_cast<size_t>(j)] : 0.0f;
            }
            pitchFft.forward(zr.data(), zi.data());
            // Both real transforms from the one complex one, then the correlation's spectrum, in place:
            // bin k and bin pn - k are read and written together.
            for (int k = 0; k <= pn / 2; ++k)
            {
                const auto m = static_cast<size_t>(k == 0 ? 0 : pn - k);
                const auto kk = static_cast<size_t>(k);
                const float ar = 0.5f * (zr[kk] + zr[m]), ai = 0.5f * (zi[kk] - zi[m]);
                const float br = 0.5f * (zi[kk] + zi[m]), bi = -0.5f * (zr[kk] - zr[m]);
                const float pr = ar * br + ai * bi, pi = ar * bi - ai * br;
                zr[kk] = pr;
                zi[kk] = pi;
                zr[m] = pr;
                zi[m] = -pi;
            }
            pitchFft.inverse(zr.data(), zi.data());
            double running = 0.0;
            d[0] = 1.0f;
            for (int lag = 1; lag <= maxLag; ++lag)
            {
                const double r = zr[static_cast<size_t>(lag)] / pn;
                const double shifted =
                    cumulative[static_cast<size_t>(lag + window)] - cumulative[static_cast<size_t>(lag)];
                const double diff = std::max(0.0, energy + shifted - 2.0 * r);
                running += diff;
                d[static_cast<size_t>(lag)] = running > 0.0 ? float(diff * lag / running) : 1.0f;
            }
            int best = -1;
            for (int lag = minLag; lag < maxLag; ++lag)
                if (d[static_cast<size_t>(lag)] < 0.15f)
                {
                    while (lag + 1 < maxLag && d[static_cast<size_t>(lag + 1)] < d[static_cast<size_t>(lag)])
                        ++lag;
                    best = lag;
                    break;
                }
            if (best < 0)
            {
                // No clear dip: the shortest period nearly as good as the best, since a rough sound's
                // dips at two and three periods are often a little deeper than the period's own.
                int deepest = minLag;
                for (int lag = minLag; lag < maxLag; ++lag)
                    if (d[static_cast<size_t>(lag)] < d[static_cast<size_t>(deepest)])
                        deepest = lag;
                best = deepest;
                for (int lag = minLag + 1; lag < deepest; ++lag)
                    if (d[static_cast<size_t>(lag)] < d[static_cast<size_t>(lag - 1)] &&
                        d[static_cast<size_t>(lag)] <= d[static_cast<size_t>(lag + 1)] &&
                        d[static_cast<size_t>(lag)] < d[static_cast<size_t>(deepest)] + 0.1f)
                    {
                        best = lag;
                        break;
                    }
            }
            frame.aperiodicity = d[static_cast<size_t>(best)];
            double period = best;
            if (best > 1 && best < maxLag)
            {
                const double a = d[static_cast<size_t>(best - 1)], c = d[static_cast<size_t>(best)],
                             e = d[static_cast<size_t>(best + 1)];
                const double curvature = a - 2.0 * c + e;
                if (curvature > 0.0)
                    period += 0.5 * (a - e) / curvature;
            }
            if (frame.aperiodicity < 0.35f)
                frame.midi = float(69.0 + 12.0 * std::log2(lowRate / period / 440.0));
        }
    }
    float loudestDb = -120.0f;
    for (const auto& f : frames)
        loudestDb = std::max(loudestDb, f.levelDb);
    const float silenceDb = loudestDb - 50.0f;
    const auto frameOf = [&](int64_t sample)
    { return std::clamp<int64_t>((sample / decimation + pitchHop / 2) / pitchHop, 0, pitchFrames - 1); };
    const auto sampleOfFrame = [&](int64_t f) { return f * pitchHop * decimation; };
    const auto voiced = [&](int64_t f)
    {
        const auto& fr = frames[static_cast<size_t>(f)];
        return !std::isnan(fr.midi) && fr.levelDb > silenceDb;
    };

    // --- Onsets: spectral flux of log magnitudes ------------------------------------------------
    const int onsetHop = std::max(1, int(std::lround(0.0029 * rate)));
    const Fft onsetFft(nextPowerOfTwo(int(0.023 * rate)));
    const int on = onsetFft.size();
    const int64_t onsetFrames = count / onsetHop + 1;
    std::vector<float> flux(static_cast<size_t>(onsetFrames), 0.0f);
    {
        std::vector<float> hann(static_cast<size_t>(on));
        for (int j = 0; j < on; ++j)
            hann[static_cast<size_t>(j)] = 0.5f - 0.5f * std::cos(2.0f * kPi * float(j) / float(on));
        const int bins = std::min(on / 2, int(10000.0 * on / rate));
        const int firstBin = std::max(1, int(30.0 * on / rate));
        std::vector<std::vector<float>> history(3, std::vector<float>(static_cast<size_t>(bins + 2), 0.0f));
        std::vector<float> zr(static_cast<size_t>(on)), zi(static_cast<size_t>(on));
        for (int64_t f = 0; f < onsetFrames; f += 2)
        {
            for (int j = 0; j < on; ++j)
            {
                const int64_t i = f * onsetHop - on / 2 + j;
                const int64_t i2 = i + onsetHop;
                zr[static_cast<size_t>(j)] = hann[static_cast<size_t>(j)] * at(i);
                zi[static_cast<size_t>(j)] = hann[static_cast<size_t>(j)] * at(i2);
            }
            onsetFft.forward(zr.data(), zi.data());
            for (int pair = 0; pair < 2 && f + pair < onsetFrames; ++pair)
            {
                auto& current = history[static_cast<size_t>((f + pair) % 3)];
                for (int k = 1; k <= bins; ++k)
                {
                    const auto kk = static_cast<size_t>(k), m = static_cast<size_t>(on - k);
                    // This frame's spectrum from the pair's (the first frame real, the second imaginary).
                    const float sr = pair == 0 ? 0.5f * (zr[kk] + zr[m]) : 0.5f * (zi[kk] + zi[m]);
                    const float si = pair == 0 ? 0.5f * (zi[kk] - zi[m]) : -0.5f * (zr[kk] - zr[m]);
                    const float magnitude = std::sqrt(sr * sr + si * si);
                    current[static_cast<size_t>(k)] = std::log1p(100.0f * magnitude);
                }
                const auto& earlier = history[static_cast<size_t>((f + pair + 1) % 3)]; // two frames back
                float sum = 0.0f;
                for (int k = firstBin; k < bins; ++k)
                {
                    const float reference = std::max(
                        earlier[static_cast<size_t>(k - 1)],
                        std::max(earlier[static_cast<size_t>(k)], earlier[static_cast<size_t>(k + 1)]));
                    sum += std::max(0.0f, current[static_cast<size_t>(k)] - reference);
                }
                flux[static_cast<size_t>(f + pair)] = sum;
            }
        }
    }

    // Peaks that stand out from their neighbourhood, at a sounding level.
    std::vector<Start> starts;
    {
        std::vector<float> sorted(flux);
        std::sort(sorted.begin(), sorted.end());
        const float scale =
            sorted.empty() ? 0.0f : sorted[static_cast<size_t>(double(sorted.size() - 1) * 0.995)];
        const float delta = 0.12f * scale;
        const int peakReach = std::max(1, int(0.02 * rate / onsetHop));
        const int before = std::max(1, int(0.06 * rate / onsetHop));
        const int after = std::max(1, int(0.02 * rate / onsetHop));
        for (int64_t t = 0; t < onsetFrames; ++t)
        {
            const float v = flux[static_cast<size_t>(t)];
            if (v <= delta)
                continue;
            bool isPeak = true;
            for (int64_t k = std::max<int64_t>(0, t - peakReach);
                 k <= std::min(onsetFrames - 1, t + peakReach) && isPeak; ++k)
                if (flux[static_cast<size_t>(k)] > v || (flux[static_cast<size_t>(k)] == v && k < t))
                    isPeak = false;
            if (!isPeak)
                continue;
            double mean = 0.0;
            int n = 0;
            for (int64_t k = std::max<int64_t>(0, t - before); k <= std::min(onsetFrames - 1, t + after);
                 ++k, ++n)
                mean += flux[static_cast<size_t>(k)];
            mean /= std::max(1, n);
            if (v < mean + delta)
                continue;
            const int64_t sample = t * onsetHop;
            // The level just after the peak decides whether anything sounds.
            const int64_t f = frameOf(sample + int64_t(0.02 * rate));
            if (frames[static_cast<size_t>(f)].levelDb < silenceDb)
                continue;
            starts.push_back({sample, true, v / std::max(scale, 1e-9f)});
        }
    }

    // --- Legato changes: fast steps in the pitch curve between attacks --------------------------
    {
        const int stable = std::max(3, int(0.035 * lowRate / pitchHop));
        const int64_t near = int64_t(0.05 * rate);
        size_t nextAttack = 0;
        for (int64_t f = 4; f + stable < pitchFrames; ++f)
        {
            const int64_t sample = sampleOfFrame(f);
            while (nextAttack < starts.size() && starts[nextAttack].sample < sample - near)
                ++nextAttack;
            if (nextAttack < starts.size() && std::llabs(starts[nextAttack].sample - sample) < near)
                continue;
            bool allVoiced = true;
            std::vector<float> earlier, later;
            for (int64_t k = f - 4; k < f; ++k)
            {
                allVoiced = allVoiced && voiced(k);
                earlier.push_back(frames[static_cast<size_t>(k)].midi);
            }
            for (int64_t k = f; k < f + stable; ++k)
            {
                allVoiced = allVoiced && voiced(k);
                later.push_back(frames[static_cast<size_t>(k)].midi);
            }
            if (!allVoiced)
                continue;
            const float from = median(earlier), to = median(later);
            // Wider leaps come with an attack; without one they are the difference function slipping
            // to another harmonic.
            if (std::fabs(to - from) < 0.7f || std::fabs(to - from) > 7.5f ||
                std::lround(to) == std::lround(from))
                continue;
            // The new pitch holds (a bend or a slide keeps moving).
            const float first = median({later.begin(), later.begin() + std::ptrdiff_t(later.size() / 2)});
            const float second = median({later.begin() + std::ptrdiff_t(later.size() / 2), later.end()});
            if (std::fabs(first - second) > 0.3f)
                continue;
            const float step =
                std::fabs(frames[static_cast<size_t>(f)].midi - frames[static_cast<size_t>(f - 1)].midi);
            if (step < 0.5f)
                continue;
            starts.push_back({sample, false, 0.0f});
            f += stable;
        }
        std::sort(starts.begin(), starts.end(),
                  [](const Start& a, const Start& b) { return a.sample < b.sample; });
    }

    // --- The spectrum an attack adds ------------------------------------------------------------
    const Fft attackFft(nextPowerOfTwo(int(0.046 * rate)));
    const int an = attackFft.size();
    std::vector<float> added(static_cast<size_t>(an / 2 + 1), 0.0f);
    std::vector<float> attackHann(static_cast<size_t>(an));
    for (int j = 0; j < an; ++j)
        attackHann[static_cast<size_t>(j)] = 0.5f - 0.5f * std::cos(2.0f * kPi * float(j) / float(an));
    std::vector<float> ar(static_cast<size_t>(an)), ai(static_cast<size_t>(an));
    const auto salienceOf = [&](int midi)
    {
        if (midi < 0 || midi > 127)
            return 0.0f;
        const double f0 = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
        float sum = 0.0f, weight = 1.0f;
        for (int h = 1; h <= 8; ++h, weight *= 0.85f)
        {
            const double centre = h * f0 * an / rate;
            const int lo = std::max(1, int(std::floor(centre * 0.97))), hi = int(std::ceil(centre * 1.03));
            if (hi >= an / 2)
                break;
            float strongest = 0.0f;
            for (int k = lo; k <= hi; ++k)
                strongest = std::max(strongest, added[static_cast<size_t>(k)]);
            sum += weight * strongest;
        }
        return sum;
    };
    // The salience of `midi`'s partials that are not also partials of `by`.
    const auto unexplainedOf = [&](int midi, int by)
    {
        const double f0 = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
        const double ratio = std::pow(2.0, (midi - by) / 12.0);
        float sum = 0.0f, weight = 1.0f;
        for (int h = 1; h <= 8; ++h, weight *= 0.85f)
        {
            const double multiple = h * ratio;
            if (std::fabs(multiple - std::round(multiple)) < 0.03 * multiple && std::round(multiple) >= 1.0)
                continue;
            const double centre = h * f0 * an / rate;
            const int lo = std::max(1, int(std::floor(centre * 0.97))), hi = int(std::ceil(centre * 1.03));
            if (hi >= an / 2)
                break;
            float strongest = 0.0f;
            for (int k = lo; k <= hi; ++k)
                strongest = std::max(strongest, added[static_cast<size_t>(k)]);
            sum += weight * strongest;
        }
        return sum;
    };
    // Fills `added` for the attack at `onset` and returns its most salient note, or -1.
    const auto attackNote = [&](int64_t onset)
    {
        const int64_t before = onset - an - int64_t(0.002 * rate);
        const int64_t after = onset + int64_t(0.005 * rate);
        for (int j = 0; j < an; ++j)
        {
            ar[static_cast<size_t>(j)] = attackHann[static_cast<size_t>(j)] * at(before + j);
            ai[static_cast<size_t>(j)] = attackHann[static_cast<size_t>(j)] * at(after + j);
        }
        attackFft.forward(ar.data(), ai.data());
        float addedTotal = 0.0f, afterTotal = 0.0f;
        for (int k = 1; k < an / 2; ++k)
        {
            const auto kk = static_cast<size_t>(k), m = static_cast<size_t>(an - k);
            const float pr = 0.5f * (ar[kk] + ar[m]), pi = 0.5f * (ai[kk] - ai[m]);
            const float qr = 0.5f * (ai[kk] + ai[m]), qi = -0.5f * (ar[kk] - ar[m]);
            const float previous = std::sqrt(pr * pr + pi * pi), next = std::sqrt(qr * qr + qi * qi);
            added[kk] = std::max(0.0f, next - previous);
            addedTotal += added[kk];
            afterTotal += next;
        }
        // A re-attack of what already sounds adds little; its difference names nothing.
        if (addedTotal < 0.25f * afterTotal)
            return -1;
        int best = -1;
        float bestSalience = 0.0f;
        for (int midi = 24; midi <= 100; ++midi)
        {
            const float v = salienceOf(midi);
            if (v > bestSalience)
            {
                bestSalience = v;
                best = midi;
            }
        }
        return best;
    };

    // --- Each start's note ---------------------------------------------------------------------
    // Trailing peak envelope in short blocks, for the attack's rise.
    const int block = std::max(1, rate / 1400);
    std::vector<float> blockPeak(static_cast<size_t>(count / block + 1), 0.0f);
    for (int64_t i = 0; i < count; ++i)
        blockPeak[static_cast<size_t>(i / block)] =
            std::max(blockPeak[static_cast<size_t>(i / block)], std::fabs(x[i]));

    const auto attackOf = [&](int64_t guess, int64_t earliest)
    {
        // The attack's peak shortly after the flux peak, then back to where the rise began.
        const int64_t b0 = std::max<int64_t>(earliest / block, (guess - int64_t(0.03 * rate)) / block);
        const int64_t b1 =
            std::min<int64_t>(int64_t(blockPeak.size()) - 1, (guess + int64_t(0.03 * rate)) / block);
        // The peak is looked for from just before the flux peak: a louder note ringing before it must not
        // count as this one's attack.
        const int64_t searchFrom = std::max(b0, (guess - int64_t(0.008 * rate)) / block);
        if (b1 <= searchFrom)
            return guess;
        int64_t peakBlock = searchFrom;
        for (int64_t b = searchFrom; b <= b1; ++b)
            if (blockPeak[static_cast<size_t>(b)] > blockPeak[static_cast<size_t>(peakBlock)])
                peakBlock = b;
        float base = blockPeak[static_cast<size_t>(peakBlock)];
        int64_t baseBlock = peakBlock;
        for (int64_t b = peakBlock; b >= b0; --b)
            if (blockPeak[static_cast<size_t>(b)] < base)
            {
                base = blockPeak[static_cast<size_t>(b)];
                baseBlock = b;
            }
        const float threshold = base + 0.1f * (blockPeak[static_cast<size_t>(peakBlock)] - base);
        int64_t b = peakBlock;
        while (b > baseBlock && blockPeak[static_cast<size_t>(b - 1)] >= threshold)
            --b;
        // Within the block, the first sample past the threshold.
        for (int64_t i = b * block; i < std::min(count, (b + 1) * block); ++i)
            if (std::fabs(x[i]) >= threshold)
                return i;
        return b * block;
    };

    // How much louder the 30 ms after a sample are than the 30 ms before it.
    const auto riseAt = [&](int64_t sample)
    {
        const int64_t b = sample / block, span = std::max<int64_t>(1, int64_t(0.03 * rate) / block);
        float earlier = 0.0f, later = 0.0f;
        for (int64_t k = std::max<int64_t>(0, b - span * 2 / 3); k < b - 2; ++k)
            earlier = std::max(earlier, blockPeak[static_cast<size_t>(k)]);
        for (int64_t k = b; k < std::min<int64_t>(int64_t(blockPeak.size()), b + span); ++k)
            later = std::max(later, blockPeak[static_cast<size_t>(k)]);
        return later / std::max(earlier, 1e-9f);
    };
    const int64_t minimumLength = int64_t(0.03 * rate);
    // Where a note is released: its level far below the attack's, or another pitch class held a while,
    // or `limit`. Fills `curve` with its pitch on the way when given one.
    const auto releaseOf = [&](const Note& n, int64_t limit, std::vector<std::pair<int64_t, float>>* curve)
    {
        float peakDb = -120.0f;
        int offPitch = 0;
        // How far past its own sample a pitch frame's window reaches (half the window and a period),
        // and as far again: a legato change is found up to a few frames after it began.
        const double period = lowRate / (440.0 * std::pow(2.0, (n.note - 69) / 12.0));
        const auto windowReach = int64_t((window + 2.0 * std::ceil(period)) * decimation);
        const int64_t peakUntil = frameOf(n.onset + int64_t(0.06 * rate));
        for (int64_t f = frameOf(n.onset); f < pitchFrames && sampleOfFrame(f) < limit; ++f)
        {
            const auto& fr = frames[static_cast<size_t>(f)];
            if (f <= peakUntil)
            {
                peakDb = std::max(peakDb, fr.levelDb);
                continue;
            }
            // A slip to a harmonic or an unvoiced frame is no other note.
            const float apart = voiced(f) ? std::fabs(std::remainder(fr.midi - float(n.note), 12.0f)) : 0.0f;
            offPitch = apart < 2.6f ? 0 : offPitch + 1;
            if (fr.levelDb < peakDb - 30.0f || fr.levelDb < silenceDb || offPitch >= 6)
                return std::max(n.onset + 1, sampleOfFrame(f - (offPitch > 0 ? offPitch - 1 : 0)));
            // Only clearly periodic frames draw the bends: a release's pitch wanders. A frame whose
            // window reaches the next note hears that note's pitch.
            if (curve != nullptr && voiced(f) && fr.aperiodicity < 0.2f &&
                std::fabs(fr.midi - float(n.note)) < 2.5f && sampleOfFrame(f) + windowReach <= limit)
                curve->emplace_back(sampleOfFrame(f), fr.midi - float(n.note));
        }
        return std::max(n.onset + 1, limit);
    };
    for (size_t s = 0; s < starts.size(); ++s)
    {
        const int64_t begin = starts[s].sample;
        const int64_t limit = s + 1 < starts.size() ? starts[s + 1].sample : count;
        // The pitch from the steady start, before any bend or vibrato has gone far.
        std::vector<float> early;
        const int64_t f0 = frameOf(begin + int64_t(0.015 * rate));
        const int64_t f1 = frameOf(std::min(begin + int64_t(0.09 * rate), limit - int64_t(0.005 * rate)));
        for (int64_t f = f0; f <= f1; ++f)
            if (voiced(f))
                early.push_back(frames[static_cast<size_t>(f)].midi);
        if (early.size() < 2)
            continue;
        int note = int(std::lround(median(early)));
        if (starts[s].attack)
        {
            // What the attack added to the spectrum names the new note even while earlier ones ring on;
            // the difference function alone hears their common period.
            const int heard = attackNote(begin);
            const int above = heard - note;
            const bool harmonic =
                above == 7 || above == 12 || above == 19 || above == 24 || above == 28 || above == 31;
            // The difference function's note is only a common period when the attack added nothing
            // at its own partials that the heard note does not explain.
            if (heard >= 0 && harmonic && unexplainedOf(note, heard) < 0.25f * salienceOf(heard))
                note = heard;
        }
        if (note < 0 || note > 127)
            continue;

        Note n;
        n.note = note;
        n.onset = starts[s].attack ? attackOf(begin, notes.empty() ? 0 : notes.back().onset + 1) : begin;
        // An abrupt stop also makes flux; an attack makes the sound louder.
        if (starts[s].attack && riseAt(n.onset) < 0.7f)
            continue;
        // Provisionally released as if nothing followed, to tell whether it still sounds at the next start.
        n.offset = releaseOf(n, std::min(count, limit + 2 * int64_t(rate)), nullptr);
        if (n.offset - n.onset < minimumLength)
            continue;
        double sum = 0.0;
        const int64_t attackEnd = std::min(count, n.onset + int64_t(0.02 * rate));
        for (int64_t i = n.onset; i < attackEnd; ++i)
            sum += std::fabs(x[i]);
        n.attackLevel = float(sum / double(std::max<int64_t>(1, attackEnd - n.onset)));
        // The same note (or a harmonic of it) again while it still sounds needs a new rise in level:
        // flux from vibrato or a rough tone is not an attack.
        const auto harmonicOfPrevious = [&]
        {
            const int apart = std::abs(notes.back().note - n.note);
            return apart == 0 || apart == 12 || apart == 19 || apart == 24;
        };
        if (!notes.empty() && harmonicOfPrevious() && notes.back().offset + int64_t(0.01 * rate) >= begin &&
            (!starts[s].attack || riseAt(n.onset) < 1.3f ||
             (n.onset - notes.back().onset < int64_t(0.1 * rate) && riseAt(n.onset) < 2.0f)))
        {
            // The longer part names the note: a slip at the attack is short.
            if (n.offset - begin > begin - notes.back().onset)
                notes.back().note = n.note;
            notes.back().offset = n.offset;
            continue;
        }
        // A second attack of the same note within a few hundredths of a second is the same attack.
        if (!notes.empty() && notes.back().note == n.note &&
            n.onset - notes.back().onset < int64_t(0.07 * rate))
        {
            notes.back().offset = n.offset;
            continue;
        }
        notes.push_back(std::move(n));
    }

    // Each note ends at its release or where the next begins.
    std::vector<Note> kept;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        auto& n = notes[i];
        n.offset = releaseOf(n, i + 1 < notes.size() ? notes[i + 1].onset : count, &n.pitch);
        if (n.offset - n.onset >= minimumLength)
            kept.push_back(std::move(n));
    }
    return kept;
}
