// veltro_dsp/fft.hpp - the library's FFT layer: real-input transforms over FFTW
// single precision and the aligned buffers they run fastest on.
//
// C++ interface of the static library (veltro_dsp_static); the shared library
// exports only the C interface of veltro_dsp.h.
//
// Planning: the library makes FFTW's planner thread-safe (FFTW's own planner
// lock, one per process whichever library form is linked) before it plans, so
// RealFft objects may be created and destroyed on any thread at once. Other
// code of the process that plans with fftwf_* directly should call
// fftwf_make_planner_thread_safe() itself before it does.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace veltro::dsp {

// Fixed-size, zero-filled array aligned for SIMD (64 bytes), for transform
// buffers and spectra. Allocates only at construction.
template <typename T>
class AlignedArray {
public:
    static constexpr std::size_t kAlignment = 64;

    AlignedArray() = default;
    explicit AlignedArray(std::size_t count) : size_(count) {
        if (count == 0) return;
        const std::size_t bytes = (count * sizeof(T) + kAlignment - 1) / kAlignment * kAlignment;
        data_.reset(static_cast<T*>(std::aligned_alloc(kAlignment, bytes)));
        if (!data_) throw std::bad_alloc();
        for (std::size_t i = 0; i < count; ++i) data_[i] = T{};
    }

    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    void zero() {
        for (std::size_t i = 0; i < size_; ++i) data_[i] = T{};
    }

private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T[], Free> data_;
    std::size_t size_ = 0;
};

// Real-input FFT of one fixed size over FFTW single precision.
// Plans are made with FFTW_ESTIMATE once per size for the process and shared by
// every object of that size (the last few sizes stay planned); construction (throws
// std::invalid_argument for a bad size, std::runtime_error when planning fails,
// std::bad_alloc); forward() and inverse() allocate nothing and may run on any
// thread, one thread per object at a time.
// Buffers from AlignedArray take the direct path; others are staged through the
// object's own aligned buffers.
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

// The smallest power of two not below n; 1 for n of 0 or 1.
std::size_t nextPowerOfTwo(std::size_t n);

}  // namespace veltro::dsp
