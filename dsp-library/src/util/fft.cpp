#include "veltro_dsp/fft.hpp"

#include <dlfcn.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace veltro::dsp {

namespace {

// FFTW, loaded when the first transform is planned rather than with the program: a launch that
// analyses and convolves nothing yet does not map and relocate it.
struct Fftw {
    void (*makePlannerThreadSafe)() = nullptr;
    float* (*allocReal)(std::size_t) = nullptr;
    fftwf_complex* (*allocComplex)(std::size_t) = nullptr;
    void (*free)(void*) = nullptr;
    fftwf_plan (*planForward)(int, float*, fftwf_complex*, unsigned) = nullptr;
    fftwf_plan (*planInverse)(int, fftwf_complex*, float*, unsigned) = nullptr;
    void (*destroyPlan)(fftwf_plan) = nullptr;
    void (*executeForward)(const fftwf_plan, float*, fftwf_complex*) = nullptr;
    void (*executeInverse)(const fftwf_plan, fftwf_complex*, float*) = nullptr;
    int (*alignmentOf)(float*) = nullptr;
};

template <class F>
bool findFunction(void* library, F& function, const char* name, std::string& error) {
    function = reinterpret_cast<F>(dlsym(library, name));
    if (function == nullptr) error = std::string("FFTW lacks ") + name;
    return function != nullptr;
}

// The functions once loaded; throws std::runtime_error saying why they cannot be. The planner
// lives in libfftw3f, its thread-safe lock in libfftw3f_threads (which brings libfftw3f along).
// FFTW's planner (plan creation and destruction, wisdom) is not thread-safe; only executing a plan
// is. Its own planner lock lives in the one libfftw3f of the process, so it is the only guard
// however many copies of this library (static and shared) are loaded; a lock of ours would be one
// per copy. Every copy makes it thread-safe once, as it loads.
const Fftw& fftw() {
    static Fftw functions;
    static std::string error;
    static const bool loaded = [] {
        void* library = dlopen("libfftw3f_threads.so.3", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = dlerror();
            error = std::string("FFTW could not be loaded: ") + (why != nullptr ? why : "unknown reason");
            return false;
        }
        Fftw& f = functions;
        const auto found = [&](auto& function, const char* name) { return findFunction(library, function, name, error); };
        if (!(found(f.makePlannerThreadSafe, "fftwf_make_planner_thread_safe") && found(f.allocReal, "fftwf_alloc_real") &&
              found(f.allocComplex, "fftwf_alloc_complex") && found(f.free, "fftwf_free") &&
              found(f.planForward, "fftwf_plan_dft_r2c_1d") && found(f.planInverse, "fftwf_plan_dft_c2r_1d") &&
              found(f.destroyPlan, "fftwf_destroy_plan") && found(f.executeForward, "fftwf_execute_dft_r2c") &&
              found(f.executeInverse, "fftwf_execute_dft_c2r") && found(f.alignmentOf, "fftwf_alignment_of")))
            return false;
        f.makePlannerThreadSafe();
        return true;
    }();
    if (!loaded) throw std::runtime_error(error);
    return functions;
}

// Plans are estimated, not measured: measuring a 1024-point plan stalls its
// caller (and every other planner) for about a quarter of a second and gains
// only a few nanoseconds per convolved sample; estimated plans are also the
// same on every run, so results are reproducible.
constexpr unsigned kPlanFlags = FFTW_ESTIMATE;

// The two plans of one size. Made once per size and shared: a plan may execute on
// several threads at once with arrays of its own alignment (new-array execution).
struct PlanPair {
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    PlanPair() = default;
    PlanPair(const PlanPair&) = delete;
    PlanPair& operator=(const PlanPair&) = delete;
    ~PlanPair() {
        if (forward) fftw().destroyPlan(forward);
        if (inverse) fftw().destroyPlan(inverse);
    }
};

// Plans by size, the most recently used first. A few sizes stay planned (their
// twiddle tables are as large as a transform's data); a plan still in use by a
// RealFft outlives its eviction. FFTW's own planner lock (made thread-safe before
// the first plan) covers destruction on whichever thread drops the last use.
class PlanCache {
public:
    static constexpr std::size_t kSizesKept = 6;

    std::shared_ptr<const PlanPair> plans(std::size_t size) {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.size == size; });
        if (it != entries_.end()) {
            entries_.splice(entries_.begin(), entries_, it);
            return entries_.front().plans;
        }
        auto made = std::make_shared<PlanPair>();
        plan(*made, size);
        entries_.push_front({size, made});
        if (entries_.size() > kSizesKept) entries_.pop_back();
        return made;
    }

    static PlanCache& shared() {
        // Never destroyed: plans may be released by static objects of other units at exit.
        static PlanCache* cache = new PlanCache;
        return *cache;
    }

private:
    struct Entry {
        std::size_t size;
        std::shared_ptr<const PlanPair> plans;
    };

    // Arrays only to plan with: estimated plans do not touch them, and later calls
    // pass arrays of the same alignment.
    static void plan(PlanPair& out, std::size_t size) {
        const Fftw& f = fftw();
        const int n = static_cast<int>(size);
        float* real = f.allocReal(size);
        fftwf_complex* spectrum = f.allocComplex(size / 2 + 1);
        if (real && spectrum) {
            out.forward = f.planForward(n, real, spectrum, kPlanFlags | FFTW_PRESERVE_INPUT);
            out.inverse = f.planInverse(n, spectrum, real, kPlanFlags | FFTW_DESTROY_INPUT);
        }
        f.free(real);
        f.free(spectrum);
        if (!real || !spectrum) throw std::bad_alloc();
        if (!out.forward || !out.inverse) throw std::runtime_error("FFT planning failed");
    }

    std::mutex mutex_;
    std::list<Entry> entries_;
};

bool overlaps(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) {
    const auto pa = reinterpret_cast<std::uintptr_t>(a);
    const auto pb = reinterpret_cast<std::uintptr_t>(b);
    return pa < pb + bBytes && pb < pa + aBytes;
}

}  // namespace

std::size_t nextPowerOfTwo(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Staging buffer, left uninitialised: every use writes it before reading, so its
// pages are only touched by transforms that need the staging path.
template <typename T>
class StagingBuffer {
public:
    StagingBuffer() = default;
    explicit StagingBuffer(std::size_t count) {
        constexpr std::size_t alignment = AlignedArray<T>::kAlignment;
        const std::size_t bytes = (count * sizeof(T) + alignment - 1) / alignment * alignment;
        data_.reset(static_cast<T*>(std::aligned_alloc(alignment, bytes)));
        if (!data_) throw std::bad_alloc();
    }
    T* data() { return data_.get(); }

private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> data_;
};

struct RealFft::Impl {
    const Fftw* fftw = nullptr;
    StagingBuffer<float> real;
    StagingBuffer<std::complex<float>> spectrum;
    std::shared_ptr<const PlanPair> plans;
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;
};

RealFft::RealFft(std::size_t size) : size_(size), impl_(std::make_unique<Impl>()) {
    if (size < 2 || size % 2 != 0) throw std::invalid_argument("FFT size must be even and at least 2");
    if (size > static_cast<std::size_t>(INT32_MAX)) throw std::invalid_argument("FFT size too large");
    impl_->fftw = &fftw();
    impl_->real = StagingBuffer<float>(size);
    impl_->spectrum = StagingBuffer<std::complex<float>>(bins());
    impl_->plans = PlanCache::shared().plans(size);
    impl_->forwardPlan = impl_->plans->forward;
    impl_->inversePlan = impl_->plans->inverse;
}

RealFft::~RealFft() = default;

void RealFft::forward(const float* in, std::complex<float>* out) {
    const std::size_t inBytes = size_ * sizeof(float);
    const std::size_t outBytes = bins() * sizeof(std::complex<float>);
    float* src = const_cast<float*>(in);  // the plan preserves its input
    auto* dst = reinterpret_cast<fftwf_complex*>(out);
    const Fftw& f = *impl_->fftw;
    const bool direct = f.alignmentOf(src) == 0 && f.alignmentOf(reinterpret_cast<float*>(dst)) == 0 &&
                        !overlaps(in, inBytes, out, outBytes);
    if (direct) {
        f.executeForward(impl_->forwardPlan, src, dst);
        return;
    }
    std::memcpy(impl_->real.data(), in, inBytes);
    f.executeForward(impl_->forwardPlan, impl_->real.data(), reinterpret_cast<fftwf_complex*>(impl_->spectrum.data()));
    std::memcpy(out, impl_->spectrum.data(), outBytes);
}

void RealFft::inverse(std::complex<float>* in, float* out) {
    const std::size_t inBytes = bins() * sizeof(std::complex<float>);
    const std::size_t outBytes = size_ * sizeof(float);
    auto* src = reinterpret_cast<fftwf_complex*>(in);
    const Fftw& f = *impl_->fftw;
    const bool direct = f.alignmentOf(reinterpret_cast<float*>(src)) == 0 && f.alignmentOf(out) == 0 &&
                        !overlaps(in, inBytes, out, outBytes);
    if (direct) {
        f.executeInverse(impl_->inversePlan, src, out);
        return;
    }
    std::memcpy(impl_->spectrum.data(), in, inBytes);
    f.executeInverse(impl_->inversePlan, reinterpret_cast<fftwf_complex*>(impl_->spectrum.data()), impl_->real.data());
    std::memcpy(out, impl_->real.data(), outBytes);
}

}  // namespace veltro::dsp
