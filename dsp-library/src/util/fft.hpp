#pragma once

#include <complex>
#include <cstddef>
#include <memory>

namespace veltro::dsp {

// Real-input FFT of one fixed size over FFTW single precision.
// Plans are made once, through one guarded planner, at construction; forward()
// and inverse() allocate nothing and may run on any thread (one thread per object).
class RealFft {
public:
    explicit RealFft(std::size_t size);  // size >= 2, even
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    std::size_t size() const { return size_; }
    std::size_t bins() const { return size_ / 2 + 1; }

    // in: size() reals; out: bins() complex values (unnormalised DFT).
    void forward(const float* in, std::complex<float>* out);
    // in: bins() complex values, destroyed; out: size() reals, unnormalised (N times the signal).
    void inverse(std::complex<float>* in, float* out);

private:
    struct Impl;
    std::size_t size_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace veltro::dsp
