// Replaces the global allocator of this test program so that allocations can be counted
// and made to fail on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "veltro_dsp.h"

namespace {
// Budget of allocations this thread may still make. Being thread-local, it is not used up by other
// threads.
thread_local long t_allocations_left = -1;  // -1: unlimited
// Counts refused requests too, since it is raised before the budget is checked.
thread_local long t_allocations = 0;
// Needed beside the budget, because an operation that uses exactly its allowance also ends at 0
// without being refused anything.
thread_local bool t_refused = false;
}  // namespace

// At 0 the budget stays at 0, so after the first refusal every later request on the thread fails
// as well, until the budget is set again. A negative budget is never decremented. Size 0 becomes 1
// because malloc(0) may return null, which operator new must not do.
[[gnu::noinline]] void* operator new(std::size_t size) {
    ++t_allocations;
    if (t_allocations_left == 0) {
        t_refused = true;
        throw std::bad_alloc();
    }
    if (t_allocations_left > 0) --t_allocations_left;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Memory now comes from malloc, so both forms of delete have to hand it to free.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr const char* kOldEq = R"([{"type":"low_pass","freq":2000,"q":0.707}])";
constexpr const char* kNewEq =
    R"([{"type":"high_pass","freq":200},{"type":"peaking","freq":900,"gain":5},{"type":"notch","freq":3000}])";

struct EngineDeleter {
    void operator()(VeltroDspEngine* e) const { veltro_dsp_destroy(e); }
};
using Engine = std::unique_ptr<VeltroDspEngine, EngineDeleter>;

Engine make_engine(const char* eq, uint32_t delay) {
    Engine e(veltro_dsp_create(2, 48000.0));
    veltro_dsp_load_peq(e.get(), eq);
    veltro_dsp_set_delay(e.get(), delay);
    return e;
}

// The input is the same on every call, running from -0.5 to about 0.44, so outputs of two engines
// can be compared bit for bit.
std::vector<float> response_to_ramp(VeltroDspEngine* e) {
    std::vector<float> block(2 * 128);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i % 17) / 17.0f - 0.5f;
    veltro_dsp_process(e, block.data(), 128, 2);
    return block;
}

// Compares bytes, so 0.0 and -0.0 count as different.
bool same(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Runs `operation` with only `allowed` allocations granted; true when it met a refusal.
template <typename Operation>
bool met_allocation_failure(long allowed, Operation operation) {
    t_refused = false;
    t_allocations_left = allowed;
    operation();
    // Lifts the limit before returning, so that the checks and their messages can allocate again.
    t_allocations_left = -1;
    return t_refused;
}

TEST(AllocationFailure, CreateReturnsNullOrAWorkingEngine) {
    // k = 0 refuses the first allocation, k = 1 the second, and so on; the first k that meets no
    // refusal ends the loop.
    for (long k = 0;; ++k) {
        Engine e;
        const bool failed = met_allocation_failure(k, [&] { e.reset(veltro_dsp_create(2, 48000.0)); });
        if (failed) {
            EXPECT_EQ(e, nullptr) << "allocation " << k;
            continue;
        }
        ASSERT_NE(e, nullptr);
        // Despite its name this is the output of a second, plain engine, the reference for the one
        // under test.
        const std::vector<float> in = response_to_ramp(make_engine("[]", 0).get());
        EXPECT_TRUE(same(response_to_ramp(e.get()), in));
        break;
    }
}

// Every allocation of a load in turn is refused: each failed call leaves the engine as it
// was, and the first call that gets all it asks for takes full effect.
TEST(AllocationFailure, FailedLoadsLeaveTheOldChainsAndDelays) {
    // The reference outputs are taken while allocations are unlimited. The two assertions below
    // make sure that old and new settings can be told apart at all.
    const auto old_out = response_to_ramp(make_engine(kOldEq, 3).get());
    const auto new_eq_out = response_to_ramp(make_engine(kNewEq, 3).get());
    const auto new_delay_out = response_to_ramp(make_engine(kOldEq, 5).get());
    ASSERT_FALSE(same(old_out, new_eq_out));
    ASSERT_FALSE(same(old_out, new_delay_out));

    const float coefficients[3] = {1.0f, 0.5f, 0.25f};
    const struct {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so the coefficients travel
        // as a parameter.
        void (*change)(VeltroDspEngine*, const float*);
        const std::vector<float>* after;
    } cases[] = {
        {"load_peq", [](VeltroDspEngine* e, const float*) { veltro_dsp_load_peq(e, kNewEq); }, &new_eq_out},
        {"set_delay", [](VeltroDspEngine* e, const float*) { veltro_dsp_set_delay(e, 5); }, &new_delay_out},
        {"load_fir", [](VeltroDspEngine* e, const float* c) { veltro_dsp_load_fir(e, c, 3, 1); }, nullptr},
    };
    for (const auto& c : cases) {
        for (long k = 0;; ++k) {
            // A fresh engine for every k keeps one refused call from influencing the next.
            Engine engine = make_engine(kOldEq, 3);
            const bool failed = met_allocation_failure(k, [&] { c.change(engine.get(), coefficients); });
            if (failed) {
                EXPECT_TRUE(same(response_to_ramp(engine.get()), old_out)) << c.name << ", allocation " << k;
                continue;
            }
            // load_fir has no reference output, so only its refused calls are compared.
            if (c.after != nullptr) {
                EXPECT_TRUE(same(response_to_ramp(engine.get()), *c.after)) << c.name;
            }
            break;
        }
    }
}

TEST(AllocationFailure, FrequencyResponseReportsFailure) {
    const float freqs[2] = {100.0f, 1000.0f};
    for (long k = 0;; ++k) {
        float out[2] = {0, 0};
        bool ok = false;
        const bool failed = met_allocation_failure(
            k, [&] { ok = veltro_dsp_compute_frequency_response(kNewEq, freqs, 2, out, 48000.0f); });
        // A refusal has to come back as false; an exception leaving the call would fail the test.
        EXPECT_EQ(ok, !failed) << "allocation " << k;
        if (!failed) break;
    }
}

// The audio thread's call: filters, delay, gain ramp and a long block, without a single
// allocation.
TEST(AllocationFailure, ProcessNeverAllocates) {
    Engine e = make_engine(kNewEq, 100);
    veltro_dsp_set_gain(e.get(), -12.0f);
    std::vector<float> block(2 * 9000, 0.25f);
    // Zeroed only after the engine, its filters and the block have been allocated.
    t_allocations = 0;
    veltro_dsp_process(e.get(), block.data(), 9000, 2);
    veltro_dsp_process(e.get(), block.data(), 64, 2);
    veltro_dsp_reset(e.get());
    veltro_dsp_set_gain(e.get(), 3.0f);
    // The calls after this take the disabled path, with a gain change still pending.
    veltro_dsp_set_enabled(e.get(), false);
    veltro_dsp_process(e.get(), block.data(), 64, 2);
    (void)veltro_dsp_get_peak_level(e.get(), 1);
    EXPECT_EQ(t_allocations, 0);
}

}  // namespace
