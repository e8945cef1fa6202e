"""Lorenz-Mie scattering of unpolarised light by homogeneous spheres, averaged over a size distribution.

Model
-----
A plane wave of wavelength lambda (vacuum wave number k = 2 pi / lambda) meets a homogeneous sphere of
radius r and complex refractive index m relative to the surrounding air (taken as 1). With the size
parameter x = k r, the scattered far field is given by the two amplitude functions (Bohren and
Huffman, "Absorption and Scattering of Light by Small Particles", 1983, sections 4.4 and 4.8)

    S1(theta) = sum_n (2n+1)/(n(n+1)) (a_n pi_n(cos theta) + b_n tau_n(cos theta))
    S2(theta) = sum_n (2n+1)/(n(n+1)) (a_n tau_n(cos theta) + b_n pi_n(cos theta))

with the external coefficients written through the logarithmic derivative D_n(mx) = psi_n'(mx)/psi_n(mx)
of the Riccati-Bessel function psi_n(z) = z j_n(z) (section 4.8):

    a_n = ((D_n/m + n/x) psi_n(x) - psi_(n-1)(x)) / ((D_n/m + n/x) xi_n(x) - xi_(n-1)(x))
    b_n = ((m D_n + n/x) psi_n(x) - psi_(n-1)(x)) / ((m D_n + n/x) xi_n(x) - xi_(n-1)(x))

where xi_n = psi_n - i chi_n, chi_n(z) = -z y_n(z). D_n is found by downward recurrence
D_(n-1) = n/(mx) - 1/(D_n + n/(mx)), started at zero well above the last order used (stable for any
|mx|); psi_n and chi_n by upward recurrence f_n = (2n-1)/x f_(n-1) - f_(n-2), which is stable up to the
order where the series is cut, n_stop = x + 4 x^(1/3) + 2 (Wiscombe's criterion). The angular functions
follow pi_n = ((2n-1) mu pi_(n-1) - n pi_(n-2)) / (n-1), tau_n = n mu pi_n - (n+1) pi_(n-1), mu = cos theta.

Efficiencies: Q_sca = 2/x^2 sum (2n+1)(|a_n|^2 + |b_n|^2), Q_ext = 2/x^2 sum (2n+1) Re(a_n + b_n).

For a population with number density n(r) dr the phase function, normalised so that its integral over
the sphere of directions is 4 pi, is

    P(theta) = 4 pi <dC_sca/dOmega> / <C_sca>
             = sum_i w_i (|S1|^2 + |S2|^2)_i / sum_i w_i sum_n (2n+1)(|a_n|^2 + |b_n|^2)_i

(dC_sca/dOmega = (|S1|^2 + |S2|^2) / (2 k^2), C_sca = 2 pi / k^2 sum (2n+1)(|a_n|^2 + |b_n|^2)), where
w_i = n(r_i) dr are the weights of the radius grid.

Units: wavelengths and radii in micrometres; angles in degrees at the interface; the phase function
per steradian times 4 pi (dimensionless, 1 for an isotropic scatterer).

Valid range: any size parameter and refractive index in principle; this implementation is meant for
weakly absorbing spheres (|Im m| << 1, such as water in the visible) up to x of a few thousand. The
orders are cut at n_stop, which gives amplitudes accurate to about 1e-10 relative; for x below about
0.1 the series needs more care (and the Rayleigh limit is simpler). Spheres only: non-spherical ice
and large flattened raindrops (r above about 1 mm) are outside the model.

Everything is deterministic: fixed grids, no random numbers, no threads.
"""

import math

import numpy as np


def order_count(x):
    """Number of series terms for size parameter x (Wiscombe 1980: x + 4 x^(1/3) + 2)."""
    return int(math.floor(x + 4.0 * x ** (1.0 / 3.0) + 2.0))


def coefficients(x_values, m):
    """Mie coefficients a_n, b_n (n = 1..N) for many size parameters at one refractive index.

    x_values: 1-D array of size parameters (> 0). m: complex relative refractive index.
    Returns (a, b, counts): complex arrays of shape (len(x), N), where N is the largest order count,
    with zeros past each sphere's own order count, and the per-sphere order counts.
    """
    x = np.asarray(x_values, dtype=np.float64)
    counts = np.array([order_count(v) for v in x], dtype=np.int64)
    n_max = int(counts.max())
    # Downward recurrence for D_n(mx) from well above both x and |mx|.
    start = int(max(n_max, math.ceil(float(np.max(np.abs(m * x)))))) + 16
    y = m * x
    d = np.zeros((start + 1, x.size), dtype=np.complex128)
    for n in range(start, 0, -1):
        q = n / y
        d[n - 1] = q - 1.0 / (d[n] + q)

    a = np.zeros((x.size, n_max), dtype=np.complex128)
    b = np.zeros((x.size, n_max), dtype=np.complex128)
    # psi_(-1) = cos x, psi_0 = sin x; chi_(-1) = -sin x, chi_0 = cos x. Scalar libm for the start
    # values keeps the result independent of vectorised transcendental kernels.
    sin_x = np.array([math.sin(v) for v in x])
    cos_x = np.array([math.cos(v) for v in x])
    psi_previous2, psi_previous = cos_x, sin_x
    chi_previous2, chi_previous = -sin_x, cos_x
    for n in range(1, n_max + 1):
        active = counts >= n
        factor = (2.0 * n - 1.0) / x
        psi = factor * psi_previous - psi_previous2
        chi = factor * chi_previous - chi_previous2
        # Spheres past their own cut keep their last values so that chi (which grows without bound
        # past n ~ x) cannot overflow; their coefficients are zeroed below.
        psi = np.where(active, psi, psi_previous)
        chi = np.where(active, chi, chi_previous)
        xi = psi - 1j * chi
        xi_previous = psi_previous - 1j * chi_previous
        n_over_x = n / x
        da = d[n] / m + n_over_x
        db = d[n] * m + n_over_x
        an = (da * psi - psi_previous) / (da * xi - xi_previous)
        bn = (db * psi - psi_previous) / (db * xi - xi_previous)
        a[:, n - 1] = np.where(active, an, 0.0)
        b[:, n - 1] = np.where(active, bn, 0.0)
        psi_previous2, psi_previous = np.where(active, psi_previous, psi_previous2), psi
        chi_previous2, chi_previous = np.where(active, chi_previous, chi_previous2), chi
    return a, b, counts


def angular_functions(mu, n_max):
    """pi_n(mu) and tau_n(mu) for n = 1..n_max, as arrays of shape (n_max, len(mu))."""
    mu = np.asarray(mu, dtype=np.float64)
    pi = np.zeros((n_max, mu.size))
    tau = np.zeros((n_max, mu.size))
    pi_previous = np.zeros(mu.size)  # pi_0
    pi_current = np.ones(mu.size)  # pi_1
    for n in range(1, n_max + 1):
        if n > 1:
            pi_next = ((2.0 * n - 1.0) * mu * pi_current - n * pi_previous) / (n - 1.0)
            pi_previous, pi_current = pi_current, pi_next
        pi[n - 1] = pi_current
        tau[n - 1] = n * mu * pi_current - (n + 1.0) * pi_previous
    return pi, tau


def population_intensity(wavelength_um, m, radii_um, weights, half_mu, chunk=192):
    """Size-averaged scattered intensity of a sphere population on a grid symmetric about 90 degrees.

    half_mu: cosines of the scattering angles from 0 to 90 degrees (mu >= 0, mu = 0 last). The
    amplitudes at the supplementary angles follow from the parities pi_n(-mu) = (-1)^(n-1) pi_n(mu)
    and tau_n(-mu) = (-1)^n tau_n(mu), so only half of the angles are summed.
    radii_um, weights: radius grid and number weights (n(r) dr).
    Returns (intensity, scattering): intensity[j] = sum_i w_i (|S1|^2 + |S2|^2)_i at the full grid
    of 2 len(half_mu) - 1 angles from 0 to 180 degrees, and scattering = sum_i w_i sum_n (2n+1)
    (|a_n|^2 + |b_n|^2)_i, so that intensity / scattering is the 4 pi normalised phase function.
    """
    k = 2.0 * math.pi / wavelength_um
    radii = np.asarray(radii_um, dtype=np.float64)
    weights = np.asarray(weights, dtype=np.float64)
    x_all = k * radii
    half = len(half_mu)
    n_needed = order_count(float(x_all.max()))
    pi, tau = angular_functions(half_mu, n_needed)
    # Odd orders n = 1, 3, 5, ... sit at even indices.
    pi_odd, pi_even = np.ascontiguousarray(pi[0::2]), np.ascontiguousarray(pi[1::2])
    tau_odd, tau_even = np.ascontiguousarray(tau[0::2]), np.ascontiguousarray(tau[1::2])

    front = np.zeros(half)
    back = np.zeros(half)
    scattering = 0.0
    for begin in range(0, x_all.size, chunk):
        x = x_all[begin:begin + chunk]
        w = weights[begin:begin + chunk]
        a, b, _ = coefficients(x, m)
        n_chunk = a.shape[1]
        orders = np.arange(1, n_chunk + 1, dtype=np.float64)
        scale = (2.0 * orders + 1.0) / (orders * (orders + 1.0))
        rows = x.size
        # One real matrix holding Re(ca), Im(ca), Re(cb), Im(cb) for every sphere of the chunk.
        c = np.concatenate([(a * scale).real, (a * scale).imag, (b * scale).real, (b * scale).imag])
        c_odd, c_even = c[:, 0::2], c[:, 1::2]
        n_odd, n_even = c_odd.shape[1], c_even.shape[1]
        p_o = c_odd @ pi_odd[:n_odd]
        p_e = c_even @ pi_even[:n_even]
        t_o = c_odd @ tau_odd[:n_odd]
        t_e = c_even @ tau_even[:n_even]

        def part(m_, index):
            return m_[index * rows:(index + 1) * rows]

        intensity_front = np.zeros((rows, half))
        intensity_back = np.zeros((rows, half))
        for component in (0, 1):  # real, imaginary
            ia, ib = component, 2 + component
            # S1 = sum c (a pi + b tau); S2 = sum c (a tau + b pi).
            ap_o, ap_e = part(p_o, ia), part(p_e, ia)
            bt_o, bt_e = part(t_o, ib), part(t_e, ib)
            at_o, at_e = part(t_o, ia), part(t_e, ia)
            bp_o, bp_e = part(p_o, ib), part(p_e, ib)
            s1_front = ap_o + ap_e + bt_o + bt_e
            s1_back = ap_o - ap_e - bt_o + bt_e
            s2_front = at_o + at_e + bp_o + bp_e
            s2_back = -at_o + at_e + bp_o - bp_e
            intensity_front += s1_front * s1_front + s2_front * s2_front
            intensity_back += s1_back * s1_back + s2_back * s2_back
        front += w @ intensity_front
        back += w @ intensity_back
        weight_n = 2.0 * orders + 1.0
        sca_terms = (a.real * a.real + a.imag * a.imag + b.real * b.real + b.imag * b.imag) @ weight_n
        scattering += float(w @ sca_terms)
    intensity = np.concatenate([front, back[-2::-1]])
    return intensity, scattering


class PopulationResult:
    """Distribution-averaged quantities for one wavelength."""

    def __init__(self, phase, q_ext, q_sca, forward_check):
        self.phase = phase  # 4 pi normalised phase function at the requested angles
        self.q_ext = q_ext  # cross-section-weighted mean extinction efficiency
        self.q_sca = q_sca  # cross-section-weighted mean scattering efficiency
        self.forward_check = forward_check  # optical-theorem forward value, for a self-test


def population_phase_function(wavelength_um, m, radii_um, weights, mu, pi=None, tau=None, chunk=256):
    """Phase function of a sphere population (radii and number weights) at the cosines mu.

    pi and tau may be passed in (from angular_functions for at least the largest order needed) to
    share them between calls. Returns a PopulationResult.
    """
    k = 2.0 * math.pi / wavelength_um
    radii = np.asarray(radii_um, dtype=np.float64)
    weights = np.asarray(weights, dtype=np.float64)
    x_all = k * radii
    n_needed = order_count(float(x_all.max()))
    if pi is None or pi.shape[0] < n_needed:
        pi, tau = angular_functions(mu, n_needed)

    intensity = np.zeros(len(mu))
    sca_sum = 0.0
    ext_sum = 0.0
    area_sum = 0.0
    forward_sum = 0.0
    for begin in range(0, x_all.size, chunk):
        x = x_all[begin:begin + chunk]
        w = weights[begin:begin + chunk]
        a, b, counts = coefficients(x, m)
        n_chunk = a.shape[1]
        orders = np.arange(1, n_chunk + 1, dtype=np.float64)
        scale = (2.0 * orders + 1.0) / (orders * (orders + 1.0))
        ca = a * scale
        cb = b * scale
        p = pi[:n_chunk]
        t = tau[:n_chunk]
        # S1 = ca.pi + cb.tau, S2 = ca.tau + cb.pi, real and imaginary parts by real products.
        s1_re = ca.real @ p + cb.real @ t
        s1_im = ca.imag @ p + cb.imag @ t
        s2_re = ca.real @ t + cb.real @ p
        s2_im = ca.imag @ t + cb.imag @ p
        i_sum = s1_re * s1_re + s1_im * s1_im + s2_re * s2_re + s2_im * s2_im
        intensity += w @ i_sum
        weight_n = 2.0 * orders + 1.0
        sca_terms = (a.real * a.real + a.imag * a.imag + b.real * b.real + b.imag * b.imag) @ weight_n
        ext_terms = (a.real + b.real) @ weight_n
        sca_sum += float(w @ sca_terms)
        ext_sum += float(w @ ext_terms)
        area_sum += float(w @ (x * x))
        # Optical theorem: Re S(0) = x^2 Q_ext / 4, so (|S1|^2 + |S2|^2)(0) >= x^4 Q_ext^2 / 8.
        forward_sum += float(w @ (ext_terms * ext_terms)) / 2.0
    phase = intensity / sca_sum
    # Q = 2/x^2 sum(...); the cross-section weighting uses x^2 (pi r^2 k^2).
    q_sca = 2.0 * sca_sum / area_sum
    q_ext = 2.0 * ext_sum / area_sum
    return PopulationResult(phase, q_ext, q_sca, forward_sum / sca_sum)
