// docs/API.md documents exactly the routes of the route table.
#include "Network/Routes/RequestRouter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/SourceTree.hpp"

namespace veltro {
namespace {

// The routes the reference documents: its "### METHOD /path" headings.
std::set<std::string> documentedRoutes(const std::string& reference) {
    // A sorted set, because drift() passes it to set_difference; a heading that occurs twice also
    // collapses to one entry here.
    std::set<std::string> routes;
    std::istringstream lines(reference);
    for (std::string line; std::getline(lines, line);) {
        // readReference() reads in binary mode, so a file with CRLF line ends keeps its '\r'. Left
        // in place, "GET /status\r" would match no route of the table.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // With a start position of 0, rfind can match only at the beginning of the line. A deeper
        // heading such as "#### GET /x" fails, since its fourth character is '#'. "### GET
        // /status" yields "GET /status"; trailing spaces would stay and count as a difference.
        if (line.rfind("### ", 0) == 0) routes.insert(line.substr(4));
    }
    return routes;
}

// Both directions of the comparison are kept apart, since each calls for a different correction:
// document the route, or drop the heading.
struct Drift {
    std::vector<std::string> undocumented;  // in the table, not in the reference
    std::vector<std::string> unknown;       // in the reference, not in the table
};

Drift drift(const std::vector<std::string>& table, const std::string& reference) {
    const auto documented = documentedRoutes(reference);
    // set_difference needs both ranges in the same sorted order, while the table comes in its own
    // order.
    const std::set<std::string> routes(table.begin(), table.end());
    Drift d;
    std::set_difference(routes.begin(), routes.end(), documented.begin(), documented.end(),
                        std::back_inserter(d.undocumented));
    std::set_difference(documented.begin(), documented.end(), routes.begin(), routes.end(),
                        std::back_inserter(d.unknown));
    return d;
}

std::string readReference() {
    // A file that cannot be opened gives an empty string rather than an exception, so a caller
    // that depends on the contents has to check for that.
    std::ifstream in(test::sourceRoot() / "docs" / "API.md", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(APIReference, DocumentsEveryRouteOfTheTableAndNoOther) {
    const auto routes = RequestRouter::routeTexts();
    ASSERT_EQ(routes.size(), RequestRouter::kRouteCount);
    const auto reference = readReference();
    // Stops here, since an empty reference would otherwise report each route of the table as
    // undocumented.
    ASSERT_FALSE(reference.empty()) << "docs/API.md cannot be read";
    const auto d = drift(routes, reference);
    for (const auto& route : d.undocumented) ADD_FAILURE() << "route missing from docs/API.md: " << route;
    for (const auto& route : d.unknown) ADD_FAILURE() << "docs/API.md names a route the table lacks: " << route;
}

TEST(APIReference, ARouteAddedWithoutItsReferenceIsReported) {
    auto routes = RequestRouter::routeTexts();
    routes.push_back("POST /bus/{id}/loudness");
    const auto d = drift(routes, readReference());
    EXPECT_EQ(d.undocumented, (std::vector<std::string>{"POST /bus/{id}/loudness"}));
    EXPECT_TRUE(d.unknown.empty());

    // Takes the invented route out again, so that the stale heading is the one difference left to
    // find.
    routes.pop_back();
    // The leading newline puts the heading on a line of its own even if the document does not end
    // with one.
    const auto stale = drift(routes, readReference() + "\n### PUT /bus/{id}/colour\n");
    EXPECT_EQ(stale.unknown, (std::vector<std::string>{"PUT /bus/{id}/colour"}));
}

TEST(APIReference, RouteTextsFollowTheTable) {
    const auto routes = RequestRouter::routeTexts();
    EXPECT_NE(std::find(routes.begin(), routes.end(), "GET /status"), routes.end());
    EXPECT_NE(std::find(routes.begin(), routes.end(), "POST /bus/add"), routes.end());
    for (const auto& route : routes) {
        const bool known = route.starts_with("GET /") || route.starts_with("POST /") || route.starts_with("DELETE /");
        EXPECT_TRUE(known) << route;
    }
}

}  // namespace
}  // namespace veltro
