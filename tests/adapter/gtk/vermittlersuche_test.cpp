#include "adapter/gtk/vermittlersuche_gio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillmate;
using adapter::gtk::VermittlersucheGio;

namespace {

std::vector<std::string> fuer(char const* vermittler, char const* ausnahme, std::string_view ziel) {
    char* ausnahmen[]{const_cast<char*>(ausnahme), nullptr};
    auto* const finder = g_simple_proxy_resolver_new(vermittler, ausnahmen);
    VermittlersucheGio suche{finder};
    g_object_unref(finder);
    return suche.fuer(Ursprung::lesen(ziel).value());
}

} // namespace

TEST(VermittlersucheGio, GivesWhatTheDesktopSays) {
    EXPECT_EQ(
        fuer("http://ich:wort@proxy.example:8080", "intern.example", "https://dienst.example"),
        std::vector<std::string>{"http://ich:wort@proxy.example:8080"});
    EXPECT_FALSE(fuer("socks://proxy.example:1080", "intern.example", "https://dienst.example").empty());
}

TEST(VermittlersucheGio, IgnoredHostsGoStraight) {
    EXPECT_EQ(
        fuer("http://proxy.example:8080", "intern.example", "https://intern.example"),
        std::vector<std::string>{"direct://"});
}
