#include "fenster/eigene_seiten.h"
#include "grundlage/prozesswerte.h"

#include <gtest/gtest.h>

#include <string>

using namespace quillmate;

namespace {

bool eigen(std::string const& pfad) {
    return fenster::istEigen("https://quillmate.example" + pfad);
}

} // namespace

TEST(EigeneSeiten, EveryPathOfTheApplicationOnEveryOwnHostIsOwnButTheRoot) {
    EXPECT_EQ(softwarePfade().size(), 24U);
    for (auto const& wirt : eigeneHosts())
        for (auto const& pfad : softwarePfade())
            EXPECT_EQ(fenster::istEigen("https://" + wirt + pfad), pfad != "/") << wirt << pfad;
}

TEST(EigeneSeiten, TrailingSlashesDoNotCount) {
    EXPECT_TRUE(eigen("/belege/"));
    EXPECT_TRUE(eigen("/belege//"));
    EXPECT_TRUE(eigen("/belege/?a=b#c"));
}

TEST(EigeneSeiten, OtherPathsOfOwnHostsAreNotOwn) {
    for (auto const* const pfad :
         {"/datenschutz", "/belege/1", "/belegeX", "//belege", "/Belege", "/auth/google/login", "/belege;x"})
        EXPECT_FALSE(eigen(pfad)) << pfad;
}

TEST(EigeneSeiten, EscapesInThePathAreResolved) {
    EXPECT_TRUE(eigen("/%62elege"));
    EXPECT_TRUE(eigen("/belege%2F"));
    EXPECT_FALSE(eigen("/belege%00"));
    EXPECT_FALSE(eigen("/belege%"));
}

TEST(EigeneSeiten, HostsAreComparedInLowerCaseAndWhole) {
    EXPECT_TRUE(fenster::istEigen("https://QUILLMATE.EXAMPLE/belege"));
    EXPECT_TRUE(fenster::istEigen("http://quillmate.example:8080/belege"));
    EXPECT_FALSE(fenster::istEigen("https://jemand:etwas@quillmate.example/belege"));
    EXPECT_FALSE(fenster::istEigen("https://sub.quillmate.example/belege"));
    EXPECT_FALSE(fenster::istEigen("https://quillmate.example.evil.test/belege"));
    EXPECT_FALSE(fenster::istEigen("https://quillmate.example@evil.test/belege"));
    EXPECT_FALSE(fenster::istEigen("https://evil.test/belege"));
}

TEST(EigeneSeiten, WhatHasNoHostIsNotOwn) {
    EXPECT_FALSE(fenster::istEigen(std::nullopt));
    for (auto const* const adresse :
         {"", "about:blank", "/belege", "mailto:a@quillmate.example", "blob:https://quillmate.example/belege",
          "javascript:void(0)", "data:text/html,x", "https:///belege"})
        EXPECT_FALSE(fenster::istEigen(adresse)) << adresse;
}

TEST(EigeneSeiten, ThePlainRootIsNotOwn) {
    for (auto const* const adresse : {"", "/", "//", "/?", "/?a=b", "/#client=1&token=2"})
        EXPECT_FALSE(eigen(adresse)) << adresse;
}

TEST(EigeneSeiten, TheRootIsOwnWithClientAndToken) {
    EXPECT_TRUE(eigen("/?client=7&token=abc"));
    EXPECT_TRUE(eigen("?client=7&token=abc"));
    EXPECT_TRUE(eigen("//?client=7&token=abc"));
    EXPECT_TRUE(eigen("/?x=1&token=abc&y&client=7#z"));
    EXPECT_TRUE(eigen("/?client=&client=7&token=abc"));
    EXPECT_TRUE(eigen("/?%63lient=7&token=a%26b"));
    EXPECT_TRUE(eigen("/?client=a=b&token=|"));
}

TEST(EigeneSeiten, AnItemThatIsPresentButEmptyDoesNotCount) {
    for (auto const* const abfrage :
         {"client=&token=abc", "client=7&token=", "client&token=abc", "client=7", "token=abc",
          "client=7&token", "Client=7&Token=abc", "client=7;token=abc", "xclient=7&token=abc"})
        EXPECT_FALSE(eigen(std::string{"/?"} + abfrage)) << abfrage;
}

TEST(EigeneSeiten, OnlyTheRootAsksForItsQuery) {
    EXPECT_TRUE(eigen("/start"));
    EXPECT_TRUE(eigen("/start?client="));
}

TEST(EigeneSeiten, AnAddressWithCharactersThatNoRfcAllowsIsStillJudged) {
    EXPECT_TRUE(eigen("/belege?filter={\"a\":1}|x"));
    EXPECT_TRUE(eigen("/belege?ü=ä"));
}

TEST(EigeneSeiten, SignInPathsAreKnownOnAnyHost) {
    for (auto const* const wirt :
         {"https://quillmate.example", "https://evil.test", "http://127.0.0.1:8080"}) {
        EXPECT_EQ(
            fenster::anmeldewegVon(std::string{wirt} + "/auth/google/login"), fenster::Anmeldeweg::google);
        EXPECT_EQ(
            fenster::anmeldewegVon(std::string{wirt} + "/auth/google/login?weiter=/x"),
            fenster::Anmeldeweg::google);
        EXPECT_EQ(
            fenster::anmeldewegVon(std::string{wirt} + "/auth/enable-banking/start?client=1"),
            fenster::Anmeldeweg::bank);
        EXPECT_EQ(
            fenster::anmeldewegVon(std::string{wirt} + "/auth/google/log%69n"), fenster::Anmeldeweg::google);
        EXPECT_EQ(
            fenster::anmeldewegVon(std::string{wirt} + "/auth/google/login/x"), fenster::Anmeldeweg::keiner);
        EXPECT_EQ(
            fenster::anmeldewegVon(std::string{wirt} + "/x?/auth/google/login"), fenster::Anmeldeweg::keiner);
    }
    EXPECT_EQ(fenster::anmeldewegVon(std::nullopt), fenster::Anmeldeweg::keiner);
    EXPECT_EQ(fenster::anmeldewegVon(""), fenster::Anmeldeweg::keiner);
}

TEST(EigeneSeiten, SchemesThatBeginWithHttpAreWebAddresses) {
    EXPECT_TRUE(fenster::istWebadresse("http://a"));
    EXPECT_TRUE(fenster::istWebadresse("HTTPS://a"));
    EXPECT_FALSE(fenster::istWebadresse("mailto:a@b"));
    EXPECT_FALSE(fenster::istWebadresse("about:blank"));
    EXPECT_FALSE(fenster::istWebadresse("blob:https://a/b"));
    EXPECT_FALSE(fenster::istWebadresse(""));
}
