// What needs a person: the rules by the address, and the main window that keeps them.
#include "fenster/befugnis.h"
#include "fensterprobe.h"

using namespace quillmate;
using namespace quillmate::fenstertest;
using namespace std::chrono_literals;

namespace {

Adresse an(std::string_view text) {
    return Adresse::lesen(text).value();
}

constexpr char const* anmeldepfad = "/auth/google/login";

class Befugnis : public FensterTest {
protected:
    Befugnis() {
        anmeldung.anmeldenMitGoogle = [this](std::string const& adresse) {
            anmeldungen.push_back(adresse);
        };
        anmeldung.bankVerbinden = [this](std::string const& adresse) {
            banken.push_back(adresse);
        };
    }
    void anmelden(std::string const& adresse, Navigationsart art = Navigationsart::anderes) {
        (void)fehlerausgabe([&] { EXPECT_EQ(navigation(adresse, art), Entscheidung::abbrechen) << adresse; });
    }
    Entscheidung herunterladen(std::string const& adresse, std::string const& ursprung) {
        return engine().beiNavigation(
            web(), {.adresse = adresse,
                    .art = Navigationsart::link,
                    .alsDownload = true,
                    .ursprung = ursprung,
                    .geste = geste()});
    }
    void beantworte(std::size_t knopf) {
        auto const antwort = dialoge.gefragt.back().antwort;
        antwort({.knopf = knopf, .haken = false});
    }

    std::vector<std::string> anmeldungen;
    std::vector<std::string> banken;
};

} // namespace

TEST(Dienstadresse, IsThatOfAnOwnHostOrOfTheStartPage) {
    auto const start = an("http://127.0.0.1:8080/uebersicht");
    for (auto const* const eigene :
         {"https://quillmate.example/x", "https://www.quillmate.example:443/", "http://127.0.0.1:8080/y"})
        EXPECT_TRUE(fenster::gehoertDemDienst(eigene, start)) << eigene;
    for (auto const* const fremde :
         {"http://quillmate.example/", "https://quillmate.example:8443/", "http://127.0.0.1:8081/",
          "https://127.0.0.1:8080/", "http://localhost:8080/", "https://quillmate.example.evil.test/",
          "https://quillmate.example@evil.test/", "https://evil.test/quillmate.example", "about:blank", ""})
        EXPECT_FALSE(fenster::gehoertDemDienst(fremde, start)) << fremde;
}

TEST(Anmeldeort, MayStartAtOnceOnTheServiceWhereAllNamesOfThisComputerAreOneHost) {
    auto const start = an("http://127.0.0.1:8080/uebersicht");
    for (auto const* const eigene :
         {"https://quillmate.example/", "http://127.0.0.1:8080/", "http://localhost:8080/",
          "http://[::1]:8080/", "http://127.8.9.1:8080/", "https://localhost:8080/"})
        EXPECT_TRUE(fenster::darfGleichAnmelden(eigene, start)) << eigene;
    for (auto const* const fremde :
         {"http://quillmate.example/", "http://localhost:8081/", "http://localhost/",
          "http://127.evil.test:8080/", "http://127.0.0.1.evil.test:8080/", "http://127.0.0:8080/",
          "http://127.0.0.1.1:8080/", "http://1.127.0.0:8080/", "http://localhost.evil.test:8080/",
          "ftp://127.0.0.1:8080/", ""})
        EXPECT_FALSE(fenster::darfGleichAnmelden(fremde, start)) << fremde;
    EXPECT_FALSE(fenster::darfGleichAnmelden("http://localhost:443/", an("https://quillmate.example/")));
}

TEST(Ort, NamesHostAndPortAndNothingThatMayBeSecret) {
    EXPECT_EQ(fenster::ortVon("https://bank.example:444/pfad?token=x#y"), "bank.example:444");
    EXPECT_EQ(fenster::ortVon("https://nutzer:wort@bank.example:444/"), "unbekannter Adresse");
    EXPECT_EQ(fenster::ortVon("https://bank.example:443/"), "bank.example");
    EXPECT_EQ(fenster::ortVon("mailto:a@b.example?x"), "mailto:");
    auto const teil = std::string(60, 'a') + '.';
    auto const langer = fenster::ortVon("https://" + teil + teil + teil + "evil.test/");
    EXPECT_TRUE(langer.ends_with(".evil.test")) << langer;
    EXPECT_LT(langer.size(), 110U);
}

TEST_F(Befugnis, SignInsOnTheServiceStartAtOnceAtMostThreeInTenSecondsWithoutAPerson) {
    baue();
    geklickt = false;
    for (int i = 0; i < 5; ++i)
        anmelden(std::string{"https://quillmate.example"} + anmeldepfad);
    EXPECT_EQ(anmeldungen.size(), 3U);
    geklickt = true;
    anmelden(std::string{"https://quillmate.example"} + anmeldepfad);
    EXPECT_EQ(anmeldungen.size(), 4U) << "a person may";
    geklickt = false;
    welt.uhr.vor(9s);
    anmelden(std::string{"https://quillmate.example"} + anmeldepfad);
    EXPECT_EQ(anmeldungen.size(), 4U);
    welt.uhr.vor(1s);
    anmelden(std::string{"https://quillmate.example"} + anmeldepfad);
    EXPECT_EQ(anmeldungen.size(), 5U);
    EXPECT_THAT(dialoge.gefragt, IsEmpty());
}

TEST_F(Befugnis, SignInsElsewhereAreAskedAboutWithHostAndPort) {
    baue();
    anmelden("http://fremd.test:8080/auth/enable-banking/start?token=geheim");
    ASSERT_EQ(dialoge.gefragt.size(), 1U);
    auto const& frage = dialoge.gefragt.front().frage;
    EXPECT_THAT(frage.erklaerung, HasSubstr("„fremd.test:8080“"));
    EXPECT_THAT(frage.erklaerung, Not(HasSubstr("geheim")));
    EXPECT_THAT(frage.knoepfe, ElementsAre("Anmelden", "Abbrechen"));
    EXPECT_EQ(frage.vorgabe, 1U);
    EXPECT_THAT(banken, IsEmpty());
    beantworte(0);
    EXPECT_THAT(banken, ElementsAre("http://fremd.test:8080/auth/enable-banking/start?token=geheim"));
}

TEST_F(Befugnis, WhileAQuestionIsOpenFurtherOnesAreDropped) {
    baue();
    for (int i = 0; i < 50; ++i)
        anmelden("https://fremd" + std::to_string(i) + ".test" + anmeldepfad);
    ASSERT_EQ(dialoge.gefragt.size(), 1U);
    beantworte(0);
    EXPECT_EQ(anmeldungen.size(), 1U);
    anmelden(std::string{"https://fremd9.test"} + anmeldepfad);
    EXPECT_EQ(dialoge.gefragt.size(), 2U);
}

TEST_F(Befugnis, AfterARefusalAHostIsNotAskedAboutUntilAnotherDocumentIsShown) {
    baue();
    web().zeige(startseite);
    auto const fremd = std::string{"https://fremd.test"} + anmeldepfad;
    anmelden(fremd);
    beantworte(1);
    anmelden(fremd);
    EXPECT_EQ(dialoge.gefragt.size(), 1U);
    anmelden(std::string{"https://anders.test"} + anmeldepfad);
    EXPECT_EQ(dialoge.gefragt.size(), 2U) << "another host";
    beantworte(1);
    web().zeige(startseite);
    anmelden(fremd);
    EXPECT_EQ(dialoge.gefragt.size(), 3U);
    EXPECT_THAT(anmeldungen, IsEmpty());
}

TEST_F(Befugnis, AnAnswerAfterTheWindowsEndStartsNothing) {
    baue();
    anmelden(std::string{"https://fremd.test"} + anmeldepfad);
    auto const antwort = dialoge.gefragt.back().antwort;
    haupt.reset();
    antwort({.knopf = 0, .haken = false});
    EXPECT_THAT(anmeldungen, IsEmpty());
}

TEST_F(Befugnis, WithoutAPersonNothingLeavesTheWindow) {
    baue();
    geklickt = false;
    auto const text = fehlerausgabe([&] {
        for (auto const* const adresse :
             {"https://fremd.test/p?token=geheim", "mailto:a@b.example", "smb://server/x", "tel:110"})
            EXPECT_EQ(navigation(adresse), Entscheidung::abbrechen) << adresse;
        EXPECT_EQ(neuesFenster("https://fremd.test/"), nullptr);
    });
    EXPECT_THAT(browser.geoeffnet, IsEmpty());
    EXPECT_THAT(dialoge.gefragt, IsEmpty());
    EXPECT_THAT(text, HasSubstr("nicht geöffnet, weil niemand geklickt hat: fremd.test (https)"));
    EXPECT_THAT(text, Not(HasSubstr("geheim")));
    geklickt = true;
    EXPECT_EQ(navigation("https://fremd.test/"), Entscheidung::abbrechen);
    EXPECT_THAT(browser.geoeffnet, ElementsAre("https://fremd.test/"));
}

TEST_F(Befugnis, OneClickStartsOneThing) {
    baue();
    auto const klick = geste();
    (void)fehlerausgabe([&] {
        for (auto const* const adresse : {"https://eins.test/", "mailto:a@b.example", "https://drei.test/"})
            (void)engine().beiNavigation(
                web(), {.adresse = adresse, .art = Navigationsart::link, .geste = klick});
        EXPECT_EQ(
            engine().neuesFenster(
                web(), {.adresse = "https://quillmate.example/belege", .geste = klick},
                [this](ports::Webansicht::Empfaenger& e) { return werk.verwandte(e); }),
            nullptr);
    });
    EXPECT_THAT(browser.geoeffnet, ElementsAre("https://eins.test/"));
    EXPECT_EQ(haupt->nebenfensterzahl(), 0U);
}

TEST_F(Befugnis, AWindowThatNobodyClickedForIsNotOpened) {
    baue();
    geklickt = false;
    (void)fehlerausgabe([&] { EXPECT_EQ(neuesFenster("https://quillmate.example/belege"), nullptr); });
    EXPECT_EQ(haupt->nebenfensterzahl(), 0U);
    geklickt = true;
    EXPECT_NE(neuesFenster("https://quillmate.example/belege"), nullptr);
}

TEST_F(Befugnis, OtherProgramsAreStartedOnlyAfterAQuestionThatNamesThem) {
    baue();
    EXPECT_EQ(navigation("smb://server/freigabe"), Entscheidung::abbrechen);
    ASSERT_EQ(dialoge.gefragt.size(), 1U);
    EXPECT_THAT(dialoge.gefragt.front().frage.erklaerung, HasSubstr("„smb:“"));
    EXPECT_THAT(dialoge.gefragt.front().frage.erklaerung, HasSubstr("„Dateien“"));
    EXPECT_EQ(dialoge.gefragt.front().frage.vorgabe, 1U);
    EXPECT_THAT(browser.geoeffnet, IsEmpty());
    beantworte(0);
    EXPECT_THAT(browser.geoeffnet, ElementsAre("smb://server/freigabe"));
    EXPECT_EQ(navigation("irgendwas:x"), Entscheidung::abbrechen);
    EXPECT_THAT(dialoge.gefragt.back().frage.erklaerung, Not(HasSubstr("Programm")));
    beantworte(1);
    EXPECT_EQ(browser.geoeffnet.size(), 1U);
}

TEST_F(Befugnis, DownloadsOfTheServicesOwnDocumentStartAtOnce) {
    baue();
    web().zeige(startseite);
    geklickt = false;
    constexpr char const* eigener = "https://quillmate.example";
    EXPECT_EQ(herunterladen("https://quillmate.example/export", eigener), Entscheidung::herunterladen);
    EXPECT_EQ(herunterladen("data:text/csv,a", eigener), Entscheidung::herunterladen);
    EXPECT_EQ(herunterladen("blob:https://quillmate.example/1-2", {}), Entscheidung::herunterladen);
    EXPECT_EQ(antwort("attachment"), Entscheidung::herunterladen);
    EXPECT_THAT(dialoge.gefragt, IsEmpty());
}

TEST_F(Befugnis, DownloadsOfOthersNeedAPersonOrAnAnswer) {
    baue();
    geklickt = false;
    constexpr char const* fremder = "https://werbung.test";
    web().zeige(startseite); // with a stranger's frame in it
    EXPECT_EQ(herunterladen("https://werbung.test/x.exe", fremder), Entscheidung::erfragen);
    EXPECT_EQ(herunterladen("https://quillmate.example/export", fremder), Entscheidung::erfragen);
    EXPECT_EQ(herunterladen("data:text/csv,a", fremder), Entscheidung::erfragen);
    EXPECT_EQ(herunterladen("blob:https://werbung.test/1-2", {}), Entscheidung::erfragen);
    auto const kopf = [this](std::string const& adresse) {
        return engine().beiAntwort(
            web(), {.adresse = adresse, .contentDisposition = "attachment", .geste = geste()});
    };
    EXPECT_EQ(kopf("https://werbung.test/x.exe"), Entscheidung::erfragen);
    web().zeige("https://evil.test/");
    EXPECT_EQ(kopf("https://quillmate.example/export"), Entscheidung::erfragen);
    EXPECT_EQ(herunterladen("https://evil.test/x", "https://evil.test"), Entscheidung::erfragen);
    geklickt = true;
    EXPECT_EQ(kopf("https://evil.test/x"), Entscheidung::herunterladen);
    EXPECT_EQ(herunterladen("https://evil.test/x", "https://evil.test"), Entscheidung::herunterladen);
}

TEST_F(Befugnis, AFileOfTheServiceThatAFrameAskedForNeedsAPersonToo) {
    baue();
    geklickt = false;
    web().zeige(startseite); // with a stranger's frame in it
    struct Zeile {
        std::string adresse;
        std::string verhaeltnis;
        std::string verweiser;
        Entscheidung erwartet;
    };
    using enum Entscheidung;
    std::string const datei = "https://quillmate.example/export";
    for (auto const& zeile : std::vector<Zeile>{
             {datei, "same-origin", "https://quillmate.example/uebersicht", herunterladen},
             {datei, "same-origin", "", herunterladen},
             {datei, "none", "", herunterladen},
             {datei, "same-site", "https://quillmate.example/uebersicht", herunterladen},
             {datei, "", "https://quillmate.example/uebersicht", herunterladen},
             {"blob:https://quillmate.example/1-2", "", "", herunterladen},
             {datei, "cross-site", "https://werbung.test/", erfragen},
             {datei, "cross-site", "", erfragen},
             {datei, "same-site", "https://werbung.quillmate.example/", erfragen},
             {datei, "same-site", "", erfragen},
             {datei, "", "https://werbung.test/", erfragen},
             {datei, "", "", erfragen},
             {datei, "cross-site", "https://quillmate.example.werbung.test/", erfragen},
             {"https://werbung.test/x", "same-origin", "", erfragen},
             {"blob:https://werbung.test/1-2", "", "", erfragen}})
        EXPECT_EQ(
            engine().beiAntwort(
                web(), {.adresse = zeile.adresse,
                        .contentDisposition = "attachment",
                        .verhaeltnis = zeile.verhaeltnis,
                        .verweiser = zeile.verweiser}),
            zeile.erwartet)
            << zeile.adresse << ' ' << zeile.verhaeltnis << ' ' << zeile.verweiser;
}

TEST_F(Befugnis, ADownloadIsAskedAboutOnceWithHostAndFile) {
    baue();
    web().zeige("https://evil.test/");
    std::vector<bool> antworten;
    auto const fragen = [&] {
        (void)fehlerausgabe([&] {
            engine().downloadErfragen(
                web(), {.adresse = "https://evil.test:444/x?token=geheim", .name = "../rech\nnung.pdf"},
                [&](bool ja) { antworten.push_back(ja); });
        });
    };
    fragen();
    fragen();
    EXPECT_THAT(antworten, ElementsAre(false)) << "the second one, at once";
    ASSERT_EQ(dialoge.gefragt.size(), 1U);
    EXPECT_THAT(dialoge.gefragt.front().frage.erklaerung, HasSubstr("„evil.test:444“"));
    EXPECT_THAT(dialoge.gefragt.front().frage.erklaerung, HasSubstr("nung.pdf“"));
    EXPECT_THAT(dialoge.gefragt.front().frage.erklaerung, Not(HasSubstr("\n")));
    EXPECT_THAT(dialoge.gefragt.front().frage.knoepfe, ElementsAre("Herunterladen", "Abbrechen"));
    beantworte(0);
    EXPECT_THAT(antworten, ElementsAre(false, true));
    fragen();
    beantworte(1);
    fragen();
    EXPECT_THAT(antworten, ElementsAre(false, true, false, false))
        << "refused until another document is shown";
    EXPECT_EQ(dialoge.gefragt.size(), 2U);
}

TEST_F(Befugnis, TheFirstLoadOfAWindowThatTheServiceOpenedIsTheServices) {
    baue();
    web().zeige(startseite);
    auto* const neben = neuesFenster("https://quillmate.example/belege");
    ASSERT_TRUE(neben);
    auto const kopf = [&](std::string const& adresse) {
        return engine().beiAntwort(
            *neben, {.adresse = adresse, .contentDisposition = "attachment", .verhaeltnis = "same-origin"});
    };
    EXPECT_EQ(kopf("https://quillmate.example/belege"), Entscheidung::herunterladen);
    EXPECT_EQ(kopf("https://fremd.test/x"), Entscheidung::erfragen);
    web().zeige("https://evil.test/");
    auto* const fremdes = neuesFenster("https://quillmate.example/belege");
    ASSERT_TRUE(fremdes);
    EXPECT_EQ(
        engine().beiAntwort(
            *fremdes, {.adresse = "https://quillmate.example/x", .contentDisposition = "attachment"}),
        Entscheidung::erfragen);
}
