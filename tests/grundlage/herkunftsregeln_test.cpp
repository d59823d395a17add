#include "grundlage/herkunftsregeln.h"
#include "grundlage/prozesswerte.h"

#include <gtest/gtest.h>

#include <string>

using namespace quillmate;

namespace {

Adresse adresse(std::string_view text) {
    return Adresse::lesen(text).value();
}

bool dienst(std::string_view server, std::string_view start) {
    return dienstadresse(server, adresse(start)).has_value();
}

bool spricht(std::string_view seite, std::string_view start) {
    return darfSprechen(adresse(seite).ursprung().value(), adresse(start));
}

constexpr char const* eigenerStart = "https://quillmate.example/uebersicht";
constexpr char const* schleife = "http://127.0.0.1:8080/uebersicht";

} // namespace

TEST(Dienstadresse, TheServiceItselfIsAllowedWithAnyPath) {
    for (auto const& wirt : eigeneHosts())
        for (auto const* const start : {eigenerStart, schleife, "https://fremd.example/", "about:blank"})
            for (auto const* const rest : {"", "/", "/api/v1", ":443/x"})
                EXPECT_TRUE(dienst("https://" + wirt + rest, start)) << wirt << rest << start;
    EXPECT_TRUE(dienst("HTTPS://API.Quillmate.Example/", eigenerStart));
}

TEST(Dienstadresse, TheStartAddressesOriginIsAllowedAndNothingNextToIt) {
    EXPECT_TRUE(dienst("http://probe.example:8080/api", "http://probe.example:8080/uebersicht?x"));
    EXPECT_FALSE(dienst("https://probe.example:8080/api", "http://probe.example:8080/"));
    EXPECT_FALSE(dienst("http://probe.example/", "http://probe.example:8080/"));
    EXPECT_FALSE(dienst("http://api.probe.example:8080/", "http://probe.example:8080/"));
    EXPECT_FALSE(dienst("http://probe.example.:8080/", "http://probe.example:8080/"));
}

TEST(Dienstadresse, WhoDevelopsTheServiceMayUseAnyLoopbackNameAndPort) {
    for (auto const* const server :
         {"http://127.0.0.1:1", "https://localhost:9000/api", "http://[::1]:5/", "http://127.1.2.3"}) {
        EXPECT_TRUE(dienst(server, schleife)) << server;
        EXPECT_TRUE(dienst(server, "http://localhost/")) << server;
        EXPECT_FALSE(dienst(server, eigenerStart)) << server;
        EXPECT_FALSE(dienst(server, "https://fremd.example/")) << server;
    }
}

TEST(Dienstadresse, EverybodyElseIsRefusedHoweverTheAddressIsDressedUp) {
    for (auto const* const server :
         {"https://fremd.example",
          "http://127.0.0.1@fremd.example/",
          "http://fremd.example#@127.0.0.1/",
          "http://fremd.example?@127.0.0.1/",
          "http://127.0.0.1.fremd.example",
          "http://127.0.0.1:8080@fremd.example/",
          "http://fremd.example\\@127.0.0.1/",
          "http://127.0.0.1\\.fremd.example/",
          "http:\\\\127.0.0.1\\",
          "https://quillmate.example@fremd.example/",
          "https://quillmate.example.fremd.example",
          "https://quillmate.example./",
          "https://quillmate.example:8443/",
          "http://quillmate.example/",
          "https://x.quillmate.example/",
          "https://xn--quillmte-8za.example/",
          "https://quillmаte.example/",
          "https://%71uillmate.example/",
          "http://2130706433:8080/",
          "http://0x7f.1:8080/",
          "http://127.0.0.1./",
          "http://[::ffff:127.0.0.1]:8080/",
          "http://localhost./",
          "http://[::1%25lo]/",
          "http:/127.0.0.1/",
          "http:///127.0.0.1/",
          "ftp://127.0.0.1/",
          "file:///etc/passwd",
          "127.0.0.1:8080",
          "//127.0.0.1",
          "",
          "http://",
          " http://127.0.0.1",
          "http://127.0.0.1\n",
          "javascript:alert(1)"})
        EXPECT_FALSE(dienst(server, schleife)) << server;
}

TEST(Dienstadresse, AQueryOrFragmentMakesNoBaseAddress) {
    EXPECT_FALSE(dienst("http://127.0.0.1:8080/?x", schleife));
    EXPECT_FALSE(dienst("http://127.0.0.1:8080/#x", schleife));
    EXPECT_FALSE(dienst("http://127.0.0.1:8080?", schleife));
}

TEST(Dienstadresse, WhatIsSentToIsWhatWasJudged) {
    auto const ziel = dienstadresse("HTTPS://API.Quillmate.Example:0443/Api/", adresse(eigenerStart));
    EXPECT_EQ(ziel->text(), "https://api.quillmate.example/Api/");
    EXPECT_EQ(
        ziel->darunter("/clients/7/x", {{"token", "t"}})->text(),
        "https://api.quillmate.example/Api/clients/7/x?token=t");
}

TEST(Sprechen, TheServiceSpeaksOverHttpsOnItsUsualPortOnly) {
    for (auto const& wirt : eigeneHosts()) {
        EXPECT_TRUE(spricht("https://" + wirt + "/x", "about:blank")) << wirt;
        EXPECT_FALSE(spricht("http://" + wirt + "/", "about:blank")) << wirt;
        EXPECT_FALSE(spricht("https://" + wirt + ":8443/", "about:blank")) << wirt;
        EXPECT_FALSE(spricht("https://x." + wirt + "/", "about:blank")) << wirt;
    }
}

TEST(Sprechen, OfTheStartAddressExactlyItsOriginSpeaks) {
    EXPECT_TRUE(spricht("http://127.0.0.1:8080/y", schleife));
    EXPECT_FALSE(spricht("http://127.0.0.1:8081/", schleife));
    EXPECT_FALSE(spricht("https://127.0.0.1:8080/", schleife));
    EXPECT_FALSE(spricht("http://localhost:8080/", schleife));
    EXPECT_FALSE(spricht("https://fremd.example/", schleife));
}

TEST(AnmeldungOhneFrage, OnlyAtTheServiceAndAtTheStartAddressesHostAndPort) {
    auto const frei = [](std::string_view ziel, std::string_view start) {
        return anmeldungOhneFrage(adresse(ziel), adresse(start));
    };
    EXPECT_TRUE(frei("https://quillmate.example/auth/google/login", schleife));
    EXPECT_TRUE(frei("http://127.0.0.1:8080/auth/google/login", schleife));
    EXPECT_TRUE(frei("http://localhost:8080/auth/google/login", schleife));
    EXPECT_FALSE(frei("http://localhost:8081/auth/google/login", schleife));
    EXPECT_FALSE(frei("http://quillmate.example/auth/google/login", schleife));
    EXPECT_FALSE(frei("https://fremd.example/auth/google/login", schleife));
    EXPECT_FALSE(frei("http://localhost:443/auth/google/login", "https://fremd.example/"));
    EXPECT_FALSE(frei("about:blank", "about:blank"));
}
