/*
 * Computes the magnitude spectrum of a real frame by packing its even and odd samples into one
 * complex sequence of half the length, transforming that in place with an iterative radix-2
 * transform, and unpacking the result into bins 0 to n/2. prepare() must run first: it sizes the
 * work arrays and builds the per-stage twiddles, the unpacking factors and the bit-reversal order,
 * which magnitudes() then only reads.
 */
#include "tracker/EarFft.h"

#include "tracker/BitReversal.h"

#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
}

void EarFft::prepare(int size)
{
    n = size;
    // m complex points carry the n real samples, and the stages halve down to single points only
    // when n is a power of two.
    const int m = n / 2;
    re.assign(size_t(m), 0.0);
    im.assign(size_t(m), 0.0);
    twiddleRe.clear();
    twiddleIm.clear();
    // Stage len stores len / 2 twiddles, m - 1 values in all, in the order in which magnitudes()
    // advances its pointers stage by stage.
    for (int len = 2; len <= m; len *= 2)
        for (int k = 0; k < len / 2; ++k)
        {
            twiddleRe.push_back(std::cos(-2.0 * kPi * k / len));
            twiddleIm.push_back(std::sin(-2.0 * kPi * k / len));
        }
    unpackRe.resize(size_t(m + 1));
    unpackIm.resize(size_t(m + 1));
    for (int k = 0; k <= m; ++k)
    {
        unpackRe[size_t(k)] = std::cos(-2.0 * kPi * k / n);
        unpackIm[size_t(k)] = std::sin(-2.0 * kPi * k / n);
    }
    reversed = bitReversedOrder(m);
}

void EarFft::magnitudes(const float* frame, float* out)
{
    const int m = n / 2;
    double* xr = re.data();
    double* xi = im.data();
    // Even samples as the real part, odd ones as the imaginary part, in bit-reversed order.
    for (int i = 0; i < m; ++i)
    {
        const int j = reversed[size_t(i)];
        xr[j] = double(frame[2 * i]);
        xi[j] = double(frame[2 * i + 1]);
    }
    const double* tr = twiddleRe.data();
    const double* ti = twiddleIm.data();
    for (int len = 2; len <= m; len *= 2)
    {
        const int half = len / 2;
        for (int start = 0; start < m; start += len)
        {
            double* ar = xr + start;
            double* ai = xi + start;
            double* br = ar + half;
            double* bi = ai + half;
            for (int k = 0; k < half; ++k)
            {
                const double cr = br[k] * tr[k] - bi[k] * ti[k];
                const double ci = br[k] * ti[k] + bi[k] * tr[k];
                br[k] = ar[k] - cr;
                bi[k] = ai[k] - ci;
                ar[k] += cr;
                ai[k] += ci;
            }
        }
        tr += half;
        ti += half;
    }
    // Split the half-length transform into the spectra of the even and odd samples.
    for (int k = 0; k <= m; ++k)
    {
        // The modulo sends both k = 0 and k = m to point 0. At k = m the unpacking factor is e^{-i
        // pi} = -1, so out[m], the Nyquist bin, is the even part minus the odd part.
        const int a = k % m;
        const int b = (m - k) % m;
        const double zr = xr[a], zi = xi[a];
        const double wr = xr[b], wi = -xi[b];
        const double evenRe = 0.5 * (zr + wr);
        const double evenIm = 0.5 * (zi + wi);
        // odd = -i / 2 * (z - w)
        const double oddRe = 0.5 * (zi - wi);
        const double oddIm = -0.5 * (zr - wr);
        const double ur = unpackRe[size_t(k)], ui = unpackIm[size_t(k)];
        const double r = evenRe + ur * oddRe - ui * oddIm;
        const double i = evenIm + ur * oddIm + ui * oddRe;
        out[k] = static_cast<float>(std::sqrt(r * r + i * i));
    }
}
