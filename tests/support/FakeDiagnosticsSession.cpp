/*
 * Creates and destroys the JSON result here, because unique_ptr needs the complete type to delete
 * it.
 */
#include "support/FakeDiagnosticsSession.hpp"

#include <nlohmann/json.hpp>

namespace veltro::testing {

FakeDiagnosticsSession::FakeDiagnosticsSession() : result_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {}

FakeDiagnosticsSession::~FakeDiagnosticsSession() = default;

}  // namespace veltro::testing
