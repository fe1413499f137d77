// ReverbEngine's line gains from the last exactly computed ones while "time" glides (see
// updateLineGains), four lines at a time: D is D2Pair or D4, four doubles in either form. Included
// inside an instruction set's namespace after the vocabulary; no include guard.

/** gains[k] = anchor[k] × exp(shift × coefficient[k]) for the eight lines, the exponential by its
    series to degree 7 in Estrin's order. Returns a bit for each group of four whose rounding to
    float is not certain (the result moved by ±margin rounds differently). */
template <typename D>
inline int lineGainSeries (double shift, const double* coefficient, const double* anchor, double margin, float* gains) noexcept
{
    const D d = D::broadcast (shift), below = D::broadcast (1.0 - margin), above = D::broadcast (1.0 + margin);
    int uncertain = 0;
    for (int k = 0; k < 8; k += 4)
    {
        const D x = d * D::load (coefficient + k);
        const D x2 = x * x;
        const D x4 = x2 * x2;
        const D p01 = D::broadcast (1.0) + x;
        const D p23 = D::broadcast (0.5) + x * D::broadcast (1.0 / 6.0);
        const D p45 = D::broadcast (1.0 / 24.0) + x * D::broadcast (1.0 / 120.0);
        const D p67 = D::broadcast (1.0 / 720.0) + x * D::broadcast (1.0 / 5040.0);
        const D p = (p01 + x2 * p23) + x4 * (p45 + x2 * p67);
        const D g = D::load (anchor + k) * p;
        store (gains + k, toFloats (g));
        if (! allEqual (toFloats (g * below), toFloats (g * above)))
            uncertain |= 1 << (k / 4);
    }
    return uncertain;
}
