#pragma once

// Second-order section in transposed direct form II, always in double.
class Biquad
{
  public:
    // normalisedCutoff is the cut-off frequency divided by the sample rate.
    void setLowPass(double normalisedCutoff, double q);
    void setHighPass(double normalisedCutoff, double q);

    double process(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    // Clears the state, keeps the coefficients.
    void reset()
    {
        z1 = 0.0;
        z2 = 0.0;
    }

    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double cutoff = 0.0;
    double q = 0.0;
    double z1 = 0.0;
    double z2 = 0.0;
};
