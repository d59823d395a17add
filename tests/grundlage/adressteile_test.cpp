#include "grundlage/adressteile.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace quillmate;

namespace {

Adressteile teile(std::string_view adresse) {
    auto const gelesen = Adressteile::lesen(adresse);
    EXPECT_TRUE(gelesen) << adresse;
    return gelesen.value_or(Adressteile{});
}

} // namespace

TEST(Adressteile, AllPartsOfAFullAddress) {
    auto const ganz = teile("HTTPS://jemand:wort@Dienst.Test:8443/a/b?c=d&e#f?g/h");
    EXPECT_EQ(ganz.schema, "https");
    EXPECT_EQ(ganz.wirt, "dienst.test");
    EXPECT_EQ(ganz.port, 8443);
    EXPECT_EQ(ganz.pfad, "/a/b");
    EXPECT_EQ(ganz.abfrage, "c=d&e");
}

TEST(Adressteile, MissingPartsAreMissing) {
    auto const kurz = teile("https://a");
    EXPECT_EQ(kurz.wirt, "a");
    EXPECT_FALSE(kurz.port);
    EXPECT_EQ(kurz.pfad, "");
    EXPECT_FALSE(kurz.abfrage);
    EXPECT_EQ(teile("https://a?").abfrage, "");
    EXPECT_FALSE(teile("about:blank").wirt);
    EXPECT_EQ(teile("about:blank").pfad, "blank");
    EXPECT_FALSE(teile("file:///tmp/a").wirt);
    EXPECT_FALSE(teile("blob:https://a/b").wirt);
}

TEST(Adressteile, WithoutSchemeThereIsNoAddress) {
    for (auto const* const text : {"", ":", "//a/b", "/a", "a/b:c", "1a:b", "ü:b", " https://a"})
        EXPECT_FALSE(Adressteile::lesen(text)) << text;
}

TEST(Adressteile, TheHostEndsWhereABrowserSaysSo) {
    EXPECT_EQ(teile("https://a@b@c/").wirt, "c");
    EXPECT_EQ(teile("https://a/@b").wirt, "a");
    EXPECT_EQ(teile("https://a?@b").wirt, "a");
    EXPECT_EQ(teile("https://a#@b").wirt, "a");
    EXPECT_EQ(teile("https://a\\@b/").wirt, "a");
    EXPECT_EQ(teile("https://a:b@c:80/").wirt, "c");
    EXPECT_EQ(teile("http://[::1]:8080/x").wirt, "[::1]");
    EXPECT_EQ(teile("http://[::1]:8080/x").port, 8080);
    EXPECT_EQ(teile("http://[::1]/x").wirt, "[::1]");
}

TEST(Adressteile, APortThatThereCannotBeLeavesNoHost) {
    EXPECT_EQ(teile("https://a:/").wirt, "a");
    EXPECT_FALSE(teile("https://a:/").port);
    for (auto const* const adresse : {"https://a:65536/", "https://a:-1/", "https://a:8x/", "https://a: 80/"})
        EXPECT_FALSE(teile(adresse).wirt) << adresse;
}

TEST(Adressteile, ThePortThatIsConnectedTo) {
    EXPECT_EQ(teile("https://a/").wirksamerPort(), 443);
    EXPECT_EQ(teile("http://a/").wirksamerPort(), 80);
    EXPECT_EQ(teile("http://a:443/").wirksamerPort(), 443);
    EXPECT_FALSE(teile("eigen://a/").wirksamerPort());
    EXPECT_EQ(teile("eigen://a:1/").wirksamerPort(), 1);
}

TEST(Adressteile, EscapesAreResolvedAndWhatIsNoneStays) {
    EXPECT_EQ(teile("https://a/%62%C3%BC%2f").lesbarerPfad(), "/bü/");
    EXPECT_EQ(ohneProzent("%"), "%");
    EXPECT_EQ(ohneProzent("%4"), "%4");
    EXPECT_EQ(ohneProzent("%4g%41"), "%4gA");
    EXPECT_EQ(ohneProzent("%%41"), "%A");
    EXPECT_EQ(ohneProzent("%00").size(), 1U);
}

TEST(Adressteile, QueryItemsKeepTheirOrderAndTellEmptyFromMissing) {
    auto const items = abfrageteile("a=1&b&c=&=d&a=2=3&%65=%26+");
    ASSERT_EQ(items.size(), 6U);
    EXPECT_EQ(items[0].name, "a");
    EXPECT_EQ(items[0].wert, "1");
    EXPECT_EQ(items[1].name, "b");
    EXPECT_FALSE(items[1].wert);
    EXPECT_EQ(items[2].wert, "");
    EXPECT_EQ(items[3].name, "");
    EXPECT_EQ(items[4].wert, "2=3");
    EXPECT_EQ(items[5].name, "e");
    EXPECT_EQ(items[5].wert, "&+");
    EXPECT_TRUE(abfrageteile("").empty());
}
