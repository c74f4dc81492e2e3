#pragma once

#include <complex>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

namespace veltro::dsp {

// FFTW's planner (plan creation and destruction, wisdom, its allocator) is not
// thread-safe; only executing a plan is. Every piece of code in the process that
// calls fftwf_* for anything but execution holds this lock while it does.
std::unique_lock<std::mutex> lockFftPlanner();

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
// Plans are made once, through one guarded planner, at construction; forward()
// and inverse() allocate nothing and may run on any thread (one thread per object).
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
