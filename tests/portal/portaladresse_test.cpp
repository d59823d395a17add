#include "portal/portaladresse.h"
#include "werkzeug/adressdialog.h"
#include "werkzeug/voreinstellungen.h"

#include <gtest/gtest.h>

using namespace quillmate;

namespace {

using Texte = std::vector<std::string>;

std::optional<std::string> normal(std::string_view text) {
    auto const adresse = portal::PortalAdresse::normalisieren(text);
    return adresse ? std::optional{adresse->text()} : std::nullopt;
}

class PortalAdresseTest : public testing::Test {
protected:
    void gespeichert(Texte const& texte) {
        voreinstellungen.setzeTextliste(portal::PortalAdresse::schluessel, texte);
    }
    Texte gespeichert() {
        return voreinstellungen.textliste(portal::PortalAdresse::schluessel).value_or(Texte{"nichts"});
    }
    void merken(std::string_view text) { portale.merken(portal::PortalAdresse::normalisieren(text).value()); }

    werkzeug::SpeicherVoreinstellungen voreinstellungen;
    werkzeug::GetippterDialog dialog;
    portal::PortalAdresse portale{voreinstellungen, dialog};
};

} // namespace

TEST(Normalisieren, AHostWithoutSchemeIsCompleted) {
    EXPECT_EQ(normal("portal.example/rechnungen"), "https://portal.example/rechnungen");
    EXPECT_EQ(normal("  portal.example \n"), "https://portal.example");
    EXPECT_EQ(normal("portal.example:8443/a?b=c#d"), "https://portal.example:8443/a?b=c#d");
    EXPECT_EQ(normal("localhost"), "https://localhost");
    EXPECT_EQ(normal("[::1]:8443/a"), "https://[::1]:8443/a");
}

TEST(Normalisieren, OnlyHttpsIsAccepted) {
    for (auto const* const text :
         {"http://portal.example/", "HTTP://portal.example/", "ftp://portal.example", "file:///etc/passwd",
          "javascript:alert(1)", "data:text/html,x", "quillmate://bank", "mailto:a@portal.example",
          "portal.example/?ziel=http://a.example", "about:blank", "//portal.example/"})
        EXPECT_FALSE(normal(text)) << text;
}

TEST(Normalisieren, SchemeAndHostInCapitalsBecomeLowerCase) {
    EXPECT_EQ(normal("HTTPS://Portal.example/A"), "https://portal.example/A");
    EXPECT_EQ(normal("hTTps://portal.example"), "https://portal.example");
}

TEST(Normalisieren, UserNamesPasswordsAndMissingHostsAreRefused) {
    for (auto const* const text :
         {"https://user@portal.example/", "https://user:pass@portal.example/",
          "https://:pass@portal.example/", "https://@portal.example/", "bank.example@portal.example",
          "https://", "https:///pfad", "https://:443/", "https://?x", "", "   ", "\n"})
        EXPECT_FALSE(normal(text)) << text;
    EXPECT_EQ(normal("https://portal.example/a@b"), "https://portal.example/a@b");
}

TEST(Normalisieren, TextWithATabOrALineBreakInsideIsRefused) {
    for (auto const* const text :
         {"portal.example/\ta", "portal\n.example", "https://portal.example/a\r\nb",
          "portal.example/\xE2\x80\x8B", "portal.example/\xE2\x80\xAE"})
        EXPECT_FALSE(normal(text)) << text;
    EXPECT_FALSE(normal(std::string_view{"portal.example/\0a", 17}));
}

TEST(Normalisieren, HostsAndPortsThatCannotBeAreRefused) {
    for (auto const* const text :
         {"por tal.example", "https://portal_!.example/", "https://a%41.example/",
          "https://portal.example:x/", "https://portal.example:99999/", "https://a:b:c/", "https://[::1/",
          "https://a.example\\@b.example/", "https://portal.example/%4", "https://portal.example/\xFF"})
        EXPECT_FALSE(normal(text)) << text;
}

TEST(Normalisieren, LettersBeyondAsciiTakeTheFormThatAddressesHave) {
    EXPECT_EQ(
        normal("müller.example/Rechnungen für März"),
        "https://xn--mller-kva.example/Rechnungen%20f%C3%BCr%20M%C3%A4rz");
    EXPECT_EQ(normal("https://STRAße.example/"), "https://xn--strae-oqa.example/");
}

TEST(Normalisieren, AnEndlessTextIsRefused) {
    EXPECT_FALSE(normal("portal.example/" + std::string(1'000'000, 'a')));
}

TEST_F(PortalAdresseTest, WithoutAHistoryTheListIsEmpty) {
    EXPECT_TRUE(portale.verlauf().empty());
    EXPECT_EQ(voreinstellungen.geschrieben, 0);
}

TEST_F(PortalAdresseTest, AMalformedHistoryReadsAsEmpty) {
    voreinstellungen.werte[portal::PortalAdresse::schluessel] = std::string{"keine Liste"};
    EXPECT_TRUE(portale.verlauf().empty());
    voreinstellungen.setzeDatenliste(portal::PortalAdresse::schluessel, {"https://a.example/"});
    EXPECT_TRUE(portale.verlauf().empty());
}

TEST_F(PortalAdresseTest, StoredEntriesAreCheckedAgainAndKeepTheirOrder) {
    gespeichert({"b.example", "http://unsicher.example/", "", "HTTPS://a.example/", "a\tb"});
    EXPECT_EQ(portale.verlauf(), (Texte{"https://b.example", "https://a.example/"}));
}

TEST_F(PortalAdresseTest, TheNewestAddressStandsInFrontAndNoneStandsTwice) {
    merken("a.example/");
    merken("b.example/");
    merken("a.example/");
    EXPECT_EQ(gespeichert(), (Texte{"https://a.example/", "https://b.example/"}));
}

TEST_F(PortalAdresseTest, The26thAddressPushesOutTheOldest) {
    for (int i = 1; i <= 26; ++i)
        merken("p" + std::to_string(i) + ".example/");
    auto const liste = gespeichert();
    ASSERT_EQ(liste.size(), 25U);
    EXPECT_EQ(liste.front(), "https://p26.example/");
    EXPECT_EQ(liste.back(), "https://p2.example/");
}

TEST_F(PortalAdresseTest, TheHistorySurvivesInTheUsersDefaults) {
    merken("a.example/");
    portal::PortalAdresse spaeter{voreinstellungen, dialog};
    EXPECT_EQ(spaeter.verlauf(), Texte{"https://a.example/"});
}

TEST(Passende, CompletesWithAndWithoutSchemeWhateverTheCase) {
    Texte const adressen{
        "https://www.portal.example/a", "https://portal.example/", "https://anders.example/portal"};
    EXPECT_EQ(portal::PortalAdresse::passende(adressen, ""), adressen);
    EXPECT_EQ(portal::PortalAdresse::passende(adressen, "POR"), (Texte{adressen[0], adressen[1]}));
    EXPECT_EQ(portal::PortalAdresse::passende(adressen, "www.p"), (Texte{adressen[0], adressen[1]}));
    EXPECT_EQ(portal::PortalAdresse::passende(adressen, "https://an"), Texte{adressen[2]});
    EXPECT_TRUE(portal::PortalAdresse::passende(adressen, "xyz").empty());
}

TEST_F(PortalAdresseTest, TheDialogSaysWhatItIsFor) {
    gespeichert({"https://a.example/"});
    EXPECT_FALSE(portale.auswaehlen(std::nullopt));
    ASSERT_EQ(dialog.fragen_.size(), 1U);
    auto const& frage = dialog.fragen_[0];
    EXPECT_EQ(frage.meldung, "Weiteres Anbieterportal öffnen");
    EXPECT_EQ(
        frage.erklaerung, "Die Adresse wird von dir in der App eingegeben und nicht von der Website "
                          "vorgegeben. Bereits verwendete "
                          "Portale erscheinen beim nächsten Mal in dieser Liste.");
    EXPECT_EQ(
        frage.beanstandung,
        "Bitte gib eine vollständige HTTPS-Adresse ohne Benutzername oder Passwort ein, zum "
        "Beispiel https://portal.example/.");
    EXPECT_EQ(
        frage.beschriftung,
        "Gib die Adresse des Rechnungsportals ein. Es werden nur sichere HTTPS-Adressen geöffnet.");
    EXPECT_EQ(frage.platzhalter, "portal.example/rechnungen");
    EXPECT_EQ(frage.oeffnen, "Portal öffnen");
    EXPECT_EQ(frage.abbrechen, "Abbrechen");
    EXPECT_EQ(frage.bisherige, Texte{"https://a.example/"});
}

TEST_F(PortalAdresseTest, ANamedPortalIsNamedInTheDialogCutTo120Characters) {
    (void)portale.auswaehlen("Stadtwerke Musterstadt");
    EXPECT_EQ(
        dialog.fragen_.at(0).beschriftung, "Portal für Stadtwerke Musterstadt: Gib die Adresse ein. Es "
                                           "werden nur sichere HTTPS-Adressen geöffnet.");
    (void)portale.auswaehlen(std::string(200, 'x'));
    EXPECT_EQ(
        dialog.fragen_.at(1).beschriftung,
        "Portal für " + std::string(120, 'x') +
            ": Gib die Adresse ein. Es werden nur sichere HTTPS-Adressen geöffnet.");
    (void)portale.auswaehlen("");
    EXPECT_TRUE(dialog.fragen_.at(2).beschriftung.starts_with("Gib die Adresse des Rechnungsportals ein."));
}

TEST_F(PortalAdresseTest, AnAcceptedAddressIsRememberedAndBecomesThePortal) {
    dialog.eingaben = {" Portal.example/rechnungen "};
    auto const ziel = portale.auswaehlen(" Mein Anbieter\n");
    ASSERT_TRUE(ziel);
    EXPECT_EQ(ziel->kennung, "weiteres");
    EXPECT_EQ(ziel->name, "Mein Anbieter");
    EXPECT_EQ(ziel->adresse.text(), "https://portal.example/rechnungen");
    EXPECT_EQ(gespeichert(), Texte{"https://portal.example/rechnungen"});
}

TEST_F(PortalAdresseTest, ARejectedAddressKeepsTheDialogOpenUntilOneIsGood) {
    dialog.eingaben = {"http://portal.example/", "user@portal.example", "portal.example"};
    auto const ziel = portale.auswaehlen(std::nullopt);
    ASSERT_TRUE(ziel);
    EXPECT_EQ(dialog.beanstandet, 2);
    EXPECT_EQ(dialog.fragen_.size(), 1U);
    EXPECT_EQ(ziel->name, "portal.example");
}

TEST_F(PortalAdresseTest, CancellingRemembersNothing) {
    dialog.eingaben = {"http://portal.example/"};
    EXPECT_FALSE(portale.auswaehlen(std::nullopt));
    EXPECT_EQ(voreinstellungen.geschrieben, 0);
}

TEST_F(PortalAdresseTest, ASecondRequestWhileADialogIsOpenGivesNothing) {
    dialog.eingaben = {"a.example"};
    dialog.waehrenddessen = [&] {
        dialog.waehrenddessen = nullptr;
        EXPECT_FALSE(portale.auswaehlen("noch einer"));
    };
    EXPECT_TRUE(portale.auswaehlen(std::nullopt));
    EXPECT_EQ(dialog.fragen_.size(), 1U);
    dialog.eingaben = {"b.example"};
    EXPECT_TRUE(portale.auswaehlen(std::nullopt)); // and afterwards as before
}

TEST_F(PortalAdresseTest, TheListCompletesFromTheHistory) {
    gespeichert({"https://a.example/", "https://b.example/"});
    Texte angeboten;
    dialog.waehrenddessen = [&] {
        angeboten = dialog.fragen_.back().passende("b");
    };
    (void)portale.auswaehlen(std::nullopt);
    EXPECT_EQ(angeboten, Texte{"https://b.example/"});
}
