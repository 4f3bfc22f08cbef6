/*
 * Tests Decimal, a base-ten number that keeps 38 significant digits, against hand-worked ties, a
 * table of reference results and conversions to and from text, doubles and integers. Most checks
 * parse their operands from text, run one operation and compare either the value or the written
 * text. Comparing values ignores trailing zeros, while comparing text also checks the canonical
 * form. Two limits recur: results too small for the exponent range are rounded at 10^-128, and
 * results too large become NaN.
 */
#include "platform/foundation/decimal.h"

#include <gtest/gtest.h>

#include <QList>
#include <QSet>
#include <QVariant>

#include <cmath>
#include <limits>
#include <random>
#include <unordered_set>

using platform::Decimal;
using platform::RoundingMode;

namespace platform {
// GoogleTest finds this function by argument-dependent lookup, so it has to sit in Decimal's own
// namespace. With it a failed check prints the number instead of its raw bytes.
void PrintTo(const Decimal& d, std::ostream* os) { *os << d.toString().toStdString(); }
}  // namespace platform

namespace {

// Parses a literal that is meant to be valid. A mistyped one fails the test here, with its text in
// the message, instead of passing on unnoticed as NaN. The failure is not fatal, so the NaN is
// still returned. Cases that expect NaN from parsing call fromString directly.
Decimal dec(std::string_view text) {
    const Decimal d = Decimal::fromString(text);
    EXPECT_FALSE(d.isNaN()) << text;
    return d;
}

const char* modeName(RoundingMode mode) { return mode == RoundingMode::Bankers ? "half-even" : "half-up"; }

}  // namespace

TEST(Decimal, ExactWhereDoublesAreNot) {
    EXPECT_EQ(dec("0.1") + dec("0.2"), dec("0.3"));
    EXPECT_EQ((dec("0.1") + dec("0.2")).toString(), "0.3");
    EXPECT_EQ((dec("1") / dec("3")).toString(), "0.33333333333333333333333333333333333333");
    // The zero before the point does not count towards the 38 digits. The digit after the last
    // kept 6 is another 6, so that last one rounds up to 7.
    EXPECT_EQ((dec("2") / dec("3")).toString(), "0.66666666666666666666666666666666666667");
    EXPECT_EQ((dec("-2") / dec("3")).toString(), "-0.66666666666666666666666666666666666667");

    // 38 nines plus one carries into a 39th digit and keeps 38: 1E+38 exactly.
    const Decimal nines = dec("99999999999999999999999999999999999999");
    const Decimal sum = nines + Decimal::fromInt64(1);
    EXPECT_EQ(sum.toString(), "100000000000000000000000000000000000000");
    EXPECT_EQ(sum, dec("1E+38"));
    // The 39-digit sum is held as 10^37 with exponent 1, which keeps the coefficient within 38
    // digits. The cast on the first factor makes the whole product 128 bits wide; 10^19 times
    // 10^18 would overflow 64 bits.
    EXPECT_EQ(sum.coefficient(), static_cast<unsigned __int128>(1) * 10000000000000000000ull * 1000000000000000000ull);
    EXPECT_EQ(sum + Decimal::fromInt64(1), sum);  // 39 digits do not fit: rounds back
    // The exact difference has 38 digits and needs no rounding, even though the left operand is
    // stored in tens. The operands must be aligned before anything is cut off.
    EXPECT_EQ(sum - Decimal::fromInt64(1), nines);

    const QString money = "-12345678901234567890.123456789012345678";
    // There are 20 digits before the point and 18 after it, which is the full 38, so nothing may
    // be lost on the way through text.
    EXPECT_EQ(Decimal::fromString(money).toString(), money);
}

// A tie arises when the part dropped is exactly half a unit of the last kept digit. Bankers then
// picks the even neighbour and Plain goes away from zero, so for negative numbers Plain moves
// further down.
TEST(Decimal, TieAtTheThirtyNinthDigitFollowsTheMode) {
    // Both numbers use all 38 digits, so adding 0.5 puts a 5 in the 39th place. The final 8 is
    // even and stays under Bankers; the final 7 is odd and becomes 8 in both modes.
    const Decimal even = dec("12345678901234567890123456789012345678");
    const Decimal odd = dec("12345678901234567890123456789012345677");
    const Decimal half = dec("0.5");
    // Each row is computed as a plus b, so subtraction is written with a negative b. For 10^38 -
    // 1.5 the exact result is 37 nines, an 8 and then .5: Bankers keeps the even 8, Plain makes it
    // 9.
    struct Case {
        Decimal a, b;
        RoundingMode mode;
        const char* expected;
    } cases[] = {
        {even, half, RoundingMode::Bankers, "12345678901234567890123456789012345678"},
        {even, half, RoundingMode::Plain, "12345678901234567890123456789012345679"},
        {odd, half, RoundingMode::Bankers, "12345678901234567890123456789012345678"},
        {odd, half, RoundingMode::Plain, "12345678901234567890123456789012345678"},
        {even.negated(), half.negated(), RoundingMode::Bankers, "-12345678901234567890123456789012345678"},
        {even.negated(), half.negated(), RoundingMode::Plain, "-12345678901234567890123456789012345679"},
        // Just above the tie rounds up in both modes.
        {even, dec("0.50000000000000000000000000000000000001"), RoundingMode::Bankers, "12345678901234567890123456789012345679"},
        // Just below the tie rounds down in both modes.
        {even, dec("0.49999999999999999999999999999999999999"), RoundingMode::Plain, "12345678901234567890123456789012345678"},
        // Subtraction: 38 nines and a half, 9 is odd so half-even goes up too.
        {dec("100000000000000000000000000000000000000"), half.negated(), RoundingMode::Bankers,
         "100000000000000000000000000000000000000"},
        {dec("100000000000000000000000000000000000000"), dec("-1.5"), RoundingMode::Bankers,
         "99999999999999999999999999999999999998"},
        {dec("100000000000000000000000000000000000000"), dec("-1.5"), RoundingMode::Plain,
         "99999999999999999999999999999999999999"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.plus(c.b, c.mode).toString(), c.expected)
            << c.a.toString().toStdString() << " + " << c.b.toString().toStdString() << " " << modeName(c.mode);
    }

    // The same ties reached by multiplication, division and reading text.
    const Decimal two = Decimal::fromInt64(2);
    // 37 nines and a 7. Halved, it ends in 8.5, with the 8 as the 38th digit, so the two modes
    // part.
    const Decimal q = dec("99999999999999999999999999999999999997");
    EXPECT_EQ(q.dividedBy(two, RoundingMode::Bankers).toString(), "49999999999999999999999999999999999998");
    EXPECT_EQ(q.dividedBy(two, RoundingMode::Plain).toString(), "49999999999999999999999999999999999999");
    const Decimal five = Decimal::fromInt64(5);
    // The exact product is 5 * 10^38 - 15, which has 39 digits and ends in 985. Dropping the last
    // 5 is a tie on the 8: Bankers gives 980 and Plain 990 at the end.
    EXPECT_EQ(q.times(five, RoundingMode::Bankers).toString(), "499999999999999999999999999999999999980");
    EXPECT_EQ(q.times(five, RoundingMode::Plain).toString(), "499999999999999999999999999999999999990");
    EXPECT_EQ(q.negated().times(five, RoundingMode::Bankers).toString(), "-499999999999999999999999999999999999980");
    EXPECT_EQ(q.negated().times(five, RoundingMode::Plain).toString(), "-499999999999999999999999999999999999990");
    // No mode is passed when reading text, and ties go to even: the ending 785 becomes 780, and
    // 775 in the next check becomes 780 too.
    EXPECT_EQ(dec("123456789012345678901234567890123456785").toString(), "123456789012345678901234567890123456780");
    EXPECT_EQ(dec("123456789012345678901234567890123456775").toString(), "123456789012345678901234567890123456780");
    // Digits past the 38th are dropped but still count for the size of the number, so they come
    // back as zeros.
    EXPECT_EQ(dec("1234567890123456789012345678901234567750000000000000001").toString(),
              "1234567890123456789012345678901234567800000000000000000");
}

TEST(Decimal, RoundedToScale) {
    struct Case {
        const char* value;
        int scale;
        // The expected texts are canonical, so 9.995 at two places is "10" and not "10.00".
        const char* bankers;
        const char* plain;
    } cases[] = {
        {"2.345", 2, "2.34", "2.35"},
        {"2.355", 2, "2.36", "2.36"},
        {"-2.345", 2, "-2.34", "-2.35"},
        {"-2.355", 2, "-2.36", "-2.36"},
        {"2.3451", 2, "2.35", "2.35"},
        {"2.3449", 2, "2.34", "2.34"},
        {"0.5", 0, "0", "1"},
        {"1.5", 0, "2", "2"},
        {"2.5", 0, "2", "3"},
        {"-0.5", 0, "0", "-1"},
        {"9.995", 2, "10", "10"},
        {"0.004", 2, "0", "0"},
        {"0.005", 2, "0", "0.01"},
        {"0.00001", 2, "0", "0"},
        {"1250", -2, "1200", "1300"},
        {"1350", -2, "1400", "1400"},
        {"2.3", 2, "2.3", "2.3"},
        {"12", 0, "12", "12"},
        {"0.125", 2, "0.12", "0.13"},
        {"-7.5", 0, "-8", "-8"},
        {"12345678901234567890.123456789012345675", 17, "12345678901234567890.12345678901234568",
         "12345678901234567890.12345678901234568"},
    };
    for (const Case& c : cases) {
        const Decimal v = dec(c.value);
        EXPECT_EQ(v.roundedToScale(c.scale, RoundingMode::Bankers).toString(), c.bankers) << c.value;
        EXPECT_EQ(v.roundedToScale(c.scale, RoundingMode::Plain).toString(), c.plain) << c.value;
    }
    // Rounding does not pad: 1.5 keeps its one decimal place and does not become 150 with exponent
    // -2.
    EXPECT_EQ(dec("1.5").roundedToScale(2).exponent(), -1);  // already fine: unchanged
    EXPECT_EQ(dec("2.345").roundedToScale(2).exponent(), -2);
    EXPECT_TRUE(Decimal::notANumber().roundedToScale(2).isNaN());
}

// Expected results of a reference decimal arithmetic at 38 digits with the
// same exponent range (results below 10^-128 rounded there, above it NaN).
TEST(Decimal, ArithmeticMatchesReference) {
    // The last rows probe the limits. 1E+164 is still a number, while 1E+165 is NaN. 5E-100 times
    // 1E-29 is 5E-129, exactly half of the smallest step 1E-128, so Plain gives 1E-128 and Bankers
    // gives 0. For operands 200 powers of ten apart, such as 1E+100 and 1E-100, the small one
    // cannot reach the 38 kept digits and the large one comes back unchanged.
    struct Case {
        const char* a;
        char op;
        const char* b;
        RoundingMode mode;
        // Results are written with the reference's own exponent and sign, as in "0E-26" or
        // "-0E-128". These are compared by value, so both simply mean zero, and trailing zeros do
        // not matter.
        const char* expected;
    } cases[] = {
        {"45", '+', "-45.00000000000000000000000000", RoundingMode::Bankers, "0E-26"},
        {"-3.915793240463959223861842559E-8", '-', "-4.946349315944946962717630446E-91", RoundingMode::Bankers,
         "-3.9157932404639592238618425590000000000E-8"},
        {"5.966155462823380233E+118", '*', "-3.332675488843780979061910781E-92", RoundingMode::Bankers,
         "-1988326007358290307347950792.5360800042"},
        {"5.7602969628381325614E+59", '/', "-1.1212424650274131657E+146", RoundingMode::Bankers,
         "-5.1374231198934295894183337484671455521E-87"},
        {"-3.001439854267414787925931514E+136", '+', "5.443013551806799432E+38", RoundingMode::Plain,
         "-3.0014398542674147879259315140000000000E+136"},
        {"-9.920109049304034035E+38", '-', "-0.01", RoundingMode::Plain, "-9.9201090493040340350000000000000000000E+38"},
        {"-7.1119762337906723521E+39", '*', "-7.8605E+24", RoundingMode::Plain, "5.590368918571158002368205E+64"},
        {"7.190102380209687610763541145E+37", '/', "-1.569729857831540475520352265E+36", RoundingMode::Plain,
         "-45.804711838393989498069771780386938256"},
        {"-65", '+', "4.528213908601646279282711270E+137", RoundingMode::Bankers, "4.5282139086016462792827112700000000000E+137"},
        {"-7.615283942104251335E+145", '-', "-7.615283942104251335000000000E+145", RoundingMode::Bankers, "0E+118"},
        {"-2.3606E+104", '*', "-3.3E-127", RoundingMode::Bankers, "7.78998E-23"},
        {"8.846550627478763621703695911E-63", '/', "-5.496118096961133371616438725E-8", RoundingMode::Bankers,
         "-1.6095998068837208501569971782771481988E-55"},
        {"9.402242466927548365880279034E+163", '+', "-9.402242466927548365880279034E+163", RoundingMode::Plain, "0E+136"},
        {"1.83945371587E-59", '-', "-4.734118451654238899456669931E-33", RoundingMode::Plain,
         "4.7341184516542388994566699493945371587E-33"},
        {"-5.671264921030636787600201E+44", '*', "8.8E+21", RoundingMode::Plain, "-4.99071313050696037308817688E+66"},
        {"4.4E+6", '/', "-8.50772706229E-89", RoundingMode::Plain, "-5.1717691079944739955835694792627287096E+94"},
        {"-4.103E-67", '+', "-2.528738337061436692E-27", RoundingMode::Bankers, "-2.5287383370614366920000000000000000000E-27"},
        {"-8.469492723554009732176870E+151", '-', "98262", RoundingMode::Bankers,
         "-8.4694927235540097321768700000000000000E+151"},
        {"-97416147891756148.82", '*', "3.26213377868E+51", RoundingMode::Bankers, "-3.177845066265842013713110231576E+68"},
        {"8.164164076784728474145956576E-64", '/', "-9.81067857711E+31", RoundingMode::Bankers,
         "-8.32171191076744379118956706423235E-96"},
        {"2.840186952462455346502607611E-91", '+', "-7.469034147553581532590159290E+136", RoundingMode::Plain,
         "-7.4690341475535815325901592900000000000E+136"},
        {"9614101957.8034934279", '-', "95267159208572708.32384569790", RoundingMode::Plain, "-95267149594470750.52035227000"},
        {"-1.043654776260338502593638117E+36", '*', "-3.3128E+9", RoundingMode::Plain, "3.4574195427952493913922043539976E+45"},
        {"8.750200463843053178502539698E+77", '/', "-76416772492189088927209.49", RoundingMode::Plain,
         "-1.1450628152003477457427879028981053838E+55"},
        {"6.6098494519059005639E-51", '+', "6.925300207099056026295253494E-32", RoundingMode::Bankers,
         "6.9253002070990560269562384391905900564E-32"},
        {"4.149532806183919214562270628E-64", '-', "-8E-38", RoundingMode::Bankers,
         "8.0000000000000000000000000414953280618E-38"},
        {"-8.6516530413674609696E-26", '*', "-2.0497E-66", RoundingMode::Bankers, "1.773329323889088474938912E-91"},
        {"-0.4099203773592117869393026532", '/', "-8E-70", RoundingMode::Bankers, "5.124004716990147336741283165E+68"},
        {"8.5E+128", '+', "-8.830374147527845739E-27", RoundingMode::Plain, "8.5000000000000000000000000000000000000E+128"},
        {"9.448286729462135551597239802E+77", '-', "-9.644342060216772958259105901E+34", RoundingMode::Plain,
         "9.4482867294621355515972398020000000000E+77"},
        {"9.722984477430655666739135577E+57", '*', "-4.851067169846649758694449005E-33", RoundingMode::Plain,
         "-47166850791392437640668563.863032753083"},
        {"7.089944749336963637823902519E+57", '/', "-3.041854376045617120488829776E+76", RoundingMode::Plain,
         "-2.3307968998022275458233946049832371640E-19"},
        {"-47", '+', "-8.528955355031304681E+58", RoundingMode::Bankers, "-8.5289553550313046810000000000000000000E+58"},
        {"6E+100", '-', "6.000000000000000000000000000E+100", RoundingMode::Bankers, "0E+73"},
        {"1.3701760221300106821E-81", '*', "-8.394667210252114826770321182E-91", RoundingMode::Bankers, "-0E-128"},
        {"8.252292349224817628455969E+64", '/', "-0.08", RoundingMode::Bankers, "-1.031536543653102203556996125E+66"},
        {"-2.213351486017922895548732681E+42", '+', "2.213351486017922895548732681E+42", RoundingMode::Plain, "0E+15"},
        {"-6.256982465886237645023087111E+137", '-', "8.3E+101", RoundingMode::Plain,
         "-6.2569824658862376450230871110000000083E+137"},
        {"5.3845227417248340697E+24", '*', "4E-45", RoundingMode::Plain, "2.15380909668993362788E-20"},
        {"3.7607E-66", '/', "-2.9E+6", RoundingMode::Plain, "-1.2967931034482758620689655172413793103E-72"},
        {"-22210118716469297896881.22", '+', "7.200070292021914849913361999E+57", RoundingMode::Bankers,
         "7.2000702920219148499133619989999999778E+57"},
        {"2.463015770880481071933541733E+77", '-', "8.500696342639294851E+58", RoundingMode::Bankers,
         "2.4630157708804810710834720987360705149E+77"},
        {"-5.422522188630622621402768E-14", '*', "-21446211.6514207849", RoundingMode::Bankers,
         "0.0000011629255854189779405540292272193466959"},
        {"8.964439638937199417E+38", '/', "-315135178.7213408914", RoundingMode::Bankers,
         "-2844633111197029731676541843640.6375744"},
        {"-5.823782930292095417562141695E-8", '+', "9.608883921834832683618490427E+41", RoundingMode::Plain,
         "9.6088839218348326836184904270000000000E+41"},
        {"-7.98891389151E-117", '-', "-806160000000000000000000.0000", RoundingMode::Plain,
         "806160000000000000000000.00000000000000"},
        {"9E-10", '*', "1.9909E+24", RoundingMode::Plain, "1.79181E+15"},
        {"-3.6E+41", '/', "-6.575586005414873099804595E-14", RoundingMode::Plain, "5.4747972226893037049435263201896478428E+54"},
        {"1045525749827381201", '+', "-1045525749827381201.000000000", RoundingMode::Bankers, "0E-9"},
        {"-8.25103522677E+31", '-', "-8.4709E-66", RoundingMode::Bankers, "-82510352267700000000000000000000.000000"},
        {"-8.939127615982378999922302513E+42", '*', "-9.740797175576468577126561679E+164", RoundingMode::Bankers, "NaN"},
        {"-7.378334848162077369732681066E+41", '/', "-66", RoundingMode::Bankers, "1.1179295224487996014746486463636363636E+40"},
        {"2.5439E-34", '+', "-6.529067620428257074715827344E+37", RoundingMode::Plain, "-65290676204282570747158273440000000000"},
        {"-6.121E+23", '-', "-1.510647405194647211911554217E+42", RoundingMode::Plain, "1.510647405194647211299454217E+42"},
        {"7.750929706350906539E-27", '*', "8E+20", RoundingMode::Plain, "0.0000062007437650807252312"},
        {"-7.03456355912878175E-83", '/', "-0.6194463754707116008452038252", RoundingMode::Plain,
         "1.1356210703119025646730769425090174605E-82"},
        {"9.287298408905349993736392765E-33", '+', "-2.255791916429547001885983011E+33", RoundingMode::Bankers,
         "-2255791916429547001885983011000000.0000"},
        {"2.617199000136198191612194753E-33", '-', "-9.891515374887816436065067635E+34", RoundingMode::Bankers,
         "98915153748878164360650676350000000.000"},
        {"2.519909002131277684365787163E+36", '*', "96628372239501148350", RoundingMode::Bankers,
         "2.4349470506761099266813946891752350299E+56"},
        {"-0.04", '/', "0.6630308344804265698810793710", RoundingMode::Bankers, "-0.060329019285121717582985719951354909689"},
        {"-2.0E+128", '+', "2.000000000000000000000000000E+128", RoundingMode::Plain, "0E+101"},
        {"7188321271674530335348118", '-', "-9E-128", RoundingMode::Plain, "7188321271674530335348118.0000000000000"},
        {"4.72013999169E+111", '*', "2.9976868422266972835E-51", RoundingMode::Plain, "1.4149501546557145256835835574115E+61"},
        {"-9.867436300576883614792328E-76", '/', "6.600078353250551095E+38", RoundingMode::Plain, "-1.49504835737551E-114"},
        // Divisors wider than 64 bits.
        {"1", '/', "30000000000000000000000000001", RoundingMode::Bankers, "3.3333333333333333333333333332222222222E-29"},
        {"370370370370370370370370370370", '/', "123456790123456790123456790123.4", RoundingMode::Bankers,
         "2.9999999999999999999999999999983800000"},
        {"99999999999999999999999999999999999999", '/', "99999999999999999999999999999999999998", RoundingMode::Bankers,
         "1.0000000000000000000000000000000000000"},
        {"-99999999999999999999999999999999999999", '/', "-99999999999999999999999999999999999998", RoundingMode::Plain,
         "1.0000000000000000000000000000000000000"},
        {"-1E-128", '/', "99999999999999999999999999999999999999", RoundingMode::Plain, "0"},
        {"1E+127", '*', "1E+37", RoundingMode::Plain, "1E+164"},
        {"1E+127", '*', "1E+38", RoundingMode::Plain, "NaN"},
        {"1E-100", '*', "1E-28", RoundingMode::Plain, "1E-128"},
        {"5E-100", '*', "1E-29", RoundingMode::Plain, "1E-128"},
        {"5E-100", '*', "1E-29", RoundingMode::Bankers, "0"},
        {"1E+100", '+', "1E-100", RoundingMode::Bankers, "1E+100"},
        {"1E+100", '-', "1E-100", RoundingMode::Bankers, "1E+100"},
        {"-1E+100", '+', "1E-100", RoundingMode::Plain, "-1E+100"},
        {"1E+40", '-', "1E-60", RoundingMode::Bankers, "1E+40"},
        {"1", '/', "0", RoundingMode::Bankers, "NaN"},
        {"0", '/', "0", RoundingMode::Bankers, "NaN"},
        {"0", '/', "7", RoundingMode::Bankers, "0"},
    };
    for (const Case& c : cases) {
        const Decimal a = dec(c.a);
        const Decimal b = dec(c.b);
        Decimal r;
        switch (c.op) {
            case '+':
                r = a.plus(b, c.mode);
                break;
            case '-':
                r = a.minus(b, c.mode);
                break;
            case '*':
                r = a.times(b, c.mode);
                break;
            // Division is the only operator left in the table, so a row with any other character
            // would be divided as well.
            default:
                r = a.dividedBy(b, c.mode);
                break;
        }
        // Parsed without dec(), which would report a failure for the rows whose expected text is
        // "NaN".
        const Decimal expected = Decimal::fromString(std::string_view(c.expected));
        // This also works for the NaN rows, because a Decimal NaN equals itself.
        EXPECT_EQ(r, expected) << c.a << " " << c.op << " " << c.b << " " << modeName(c.mode);
        EXPECT_EQ(r.isNaN(), expected.isNaN()) << c.a << " " << c.op << " " << c.b;
    }
}

TEST(Decimal, NotANumberPropagatesAndNeverCrashes) {
    const Decimal nan = Decimal::notANumber();
    const Decimal one = Decimal::fromInt64(1);
    EXPECT_TRUE(nan.isNaN());
    // NaN is a state of its own. A default Decimal, by contrast, is an ordinary zero.
    EXPECT_FALSE(nan.isZero());
    EXPECT_FALSE(Decimal().isNaN());
    EXPECT_TRUE(Decimal().isZero());
    // NaN on either side wins, even when multiplied by zero or dividing zero. The others arise
    // from valid operands: one divided by zero, and 9E+164 times ten, which passes the upper
    // limit.
    for (const Decimal& r : {nan + one, one - nan, nan * Decimal(), Decimal() / nan, one / Decimal(), nan.negated(), nan.abs(),
                             nan.multipliedByPowerOf10(3), dec("9E+164") * dec("10")}) {
        EXPECT_TRUE(r.isNaN());
    }
    EXPECT_EQ(nan.toString(), "NaN");
    // An integer has no NaN, so the result is 0 and looks like a real zero. Callers who need to
    // tell them apart have to ask isNaN() first.
    EXPECT_EQ(nan.toInt64(), 0);
    // A double NaN is unequal to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(nan.toDouble()));
}

TEST(Decimal, ReadsOnlyWellFormedText) {
    // The plain text of 1e164. This string and the next must outlive the table, which holds only
    // pointers into them.
    const std::string big = "1" + std::string(164, '0');
    // The plain text of 1e-128: 127 zeros after the point and then the 1.
    const std::string tiny = "0." + std::string(127, '0') + "1";
    // The two ends of the range behave differently. Too small a number is rounded to the nearest
    // step of 1e-128, so 4e-129 gives 0 and 6e-129 gives 1e-128. Too large a number, such as
    // 1e165, is refused as NaN. A zero stays zero however large its exponent is.
    struct Case {
        const char* text;
        const char* value;  // nullptr: not a number
    } cases[] = {
        {"1", "1"},
        {"+1.50", "1.5"},
        {"-0.001", "-0.001"},
        {".5", "0.5"},
        {"5.", "5"},
        {"1e3", "1000"},
        {"1E-3", "0.001"},
        {"-1.5e+2", "-150"},
        {"0000.000", "0"},
        {"-0", "0"},
        {"007", "7"},
        {"0e999999999999999999999", "0"},
        {"1e164", big.c_str()},
        {"1e-128", tiny.c_str()},
        {"4e-129", "0"},
        {"6e-129", tiny.c_str()},
        {"", nullptr},
        {" 1", nullptr},
        {"1 ", nullptr},
        {"1,5", nullptr},
        {"1.2.3", nullptr},
        {"e5", nullptr},
        {"1e", nullptr},
        {"1e+", nullptr},
        {"+", nullptr},
        {"-", nullptr},
        {".", nullptr},
        {"+-1", nullptr},
        {"abc", nullptr},
        {"1.5x", nullptr},
        {"NaN", nullptr},
        {"0x10", nullptr},
        {"1e165", nullptr},
        {"1e99999999999999999999", nullptr},
    };
    for (const Case& c : cases) {
        const Decimal d = Decimal::fromString(std::string_view(c.text));
        if (!c.value) {
            EXPECT_TRUE(d.isNaN()) << '"' << c.text << '"';
            // There is no expected text to compare with, and passing the null pointer on would be
            // invalid.
            continue;
        }
        EXPECT_EQ(d.toString(), c.value) << c.text;
        // The UTF-16 reader agrees, and the written text reads back the same.
        EXPECT_EQ(Decimal::fromString(QString::fromLatin1(c.text)).toString(), c.value) << c.text;
        EXPECT_EQ(Decimal::fromString(d.toString()), d) << c.text;
    }
    EXPECT_TRUE(Decimal::fromString(QStringView(u"\u0661")).isNaN());  // a digit, but not an ASCII one
    // A null view counts as empty text, which is not a number.
    EXPECT_TRUE(Decimal::fromString(QStringView()).isNaN());
}

// The written form has no exponent, no trailing zeros after the point and no minus sign on zero,
// so equal values give the same text.
TEST(Decimal, WritesPlainCanonicalText) {
    EXPECT_EQ(dec("-12.50").toString(), "-12.5");
    EXPECT_EQ(dec("0.0010").toString(), "0.001");
    EXPECT_EQ(dec("1.2E3").toString(), "1200");
    EXPECT_EQ(dec("1200.00").toString(), "1200");
    EXPECT_EQ(dec("-0.00").toString(), "0");
    // The magnitude of this value is one more than the largest int64, so it cannot be negated
    // within 64 bits.
    EXPECT_EQ(Decimal::fromInt64(std::numeric_limits<std::int64_t>::min()).toString(), "-9223372036854775808");
    // The exact square is 10^76 - 2 * 10^38 + 1, with 76 digits. Rounded to 38 it is 37 nines and
    // an 8, followed by 38 written zeros.
    EXPECT_EQ(dec("99999999999999999999999999999999999999").times(dec("99999999999999999999999999999999999999")).toString(),
              "9999999999999999999999999999999999999800000000000000000000000000000000000000");
}

TEST(Decimal, EqualityOrderingAndHashAreByValue) {
    EXPECT_EQ(dec("1.50"), dec("1.5"));
    // The same value can be reached with different coefficients and exponents, for instance 12
    // with exponent 2. Equality must see through that.
    EXPECT_EQ(dec("1200"), dec("12").multipliedByPowerOf10(2));
    EXPECT_EQ(dec("0.000"), Decimal());
    // Hash tables need equal values to hash alike, so the hash may not depend on trailing zeros.
    EXPECT_EQ(qHash(dec("1.50")), qHash(dec("1.5")));
    EXPECT_EQ(qHash(dec("1200")), qHash(dec("1.2e3")));
    EXPECT_EQ(std::hash<Decimal>()(dec("-0.10")), std::hash<Decimal>()(dec("-0.1")));
    EXPECT_NE(dec("1.5"), dec("-1.5"));
    // The difference is far below what a double can hold, so comparing through doubles would call
    // these equal.
    EXPECT_NE(dec("1.5"), dec("1.5000000000000000000000000000000000001"));

    // The order is total, with NaN below every number. Neighbours are chosen to be awkward: tiny
    // values on both sides of zero, and 38 nines just before a larger power of ten.
    const QList<Decimal> ascending = {Decimal::notANumber(),
                                      dec("-1e100"),
                                      dec("-2"),
                                      dec("-1.99"),
                                      dec("-1e-100"),
                                      Decimal(),
                                      dec("1e-128"),
                                      dec("0.3"),
                                      dec("1.99"),
                                      dec("2"),
                                      dec("99999999999999999999999999999999999999"),
                                      dec("1e39"),
                                      dec("1e164")};
    for (int i = 0; i < ascending.size(); ++i) {
        for (int j = 0; j < ascending.size(); ++j) {
            // The position in the list is the expected answer, so a new entry has to go in its
            // sorted place and may not equal another one.
            const int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(ascending[i].compare(ascending[j]), expected) << i << " " << j;
            EXPECT_EQ(ascending[i] < ascending[j], i < j);
        }
    }
    EXPECT_EQ(Decimal::notANumber(), Decimal::notANumber());

    const QSet<Decimal> set{dec("1.5"), dec("1.50"), dec("15e-1"), Decimal::notANumber(), Decimal::notANumber()};
    // Three spellings of 1.5 make one entry and the two NaNs make another.
    EXPECT_EQ(set.size(), 2);
    const std::unordered_set<Decimal> stdSet{dec("100"), dec("1e2"), dec("100.000")};
    EXPECT_EQ(stdSet.size(), 1u);
}

TEST(Decimal, ConvertsToAndFromNumbers) {
    // The result is the short decimal 0.1 and not the double's exact binary value, which begins
    // 0.1000000000000000055.
    EXPECT_EQ(Decimal::fromDouble(0.1).toString(), "0.1");
    EXPECT_EQ(Decimal::fromDouble(123456.789).toString(), "123456.789");
    EXPECT_EQ(Decimal::fromDouble(-1.5e-7).toString(), "-0.00000015");
    EXPECT_EQ(Decimal::fromDouble(1e20).toString(), "100000000000000000000");
    EXPECT_EQ(Decimal::fromDouble(-0.0), Decimal());
    EXPECT_TRUE(Decimal::fromDouble(std::nan("")).isNaN());
    EXPECT_TRUE(Decimal::fromDouble(INFINITY).isNaN());
    EXPECT_TRUE(Decimal::fromDouble(1e300).isNaN());  // beyond the exponent range

    EXPECT_EQ(dec("0.1").toDouble(), 0.1);
    EXPECT_EQ(dec("-2.5").toDouble(), -2.5);
    // The text has more digits than a double can hold, so the conversion must round to the same
    // nearest double as the compiler does for the literal.
    EXPECT_EQ(dec("12345678901234567890.123").toDouble(), 12345678901234567890.123);
    EXPECT_EQ(dec("1e-100").toDouble(), 1e-100);
    EXPECT_EQ(dec("0.33333333333333333333333333333333333333").toDouble(), 1.0 / 3.0);
    // The fixed seed repeats the same sequence on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> amounts(-1e9, 1e9);
    for (int i = 0; i < 2000; ++i) {
        // Odd rounds use amounts up to a thousand million. Even rounds also scale them by a power
        // of two from 2^-100 to 2^99, which covers tiny and huge values while staying inside
        // Decimal's range.
        const double x = i % 2 ? amounts(random) : std::ldexp(amounts(random), int(random() % 200) - 100);
        EXPECT_EQ(Decimal::fromDouble(x).toDouble(), x) << x;
    }

    // Conversion cuts the fraction off towards zero, so -12.9 gives -12. Values outside the 64-bit
    // range stop at the nearest limit instead of wrapping: 9223372036854775808 is one too many and
    // gives the maximum.
    struct IntCase {
        const char* text;
        std::int64_t value;
    } ints[] = {
        {"12.9", 12},
        {"-12.9", -12},
        {"1.5e3", 1500},
        {"0.999", 0},
        {"1e-100", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"-9223372036854775809.5", std::numeric_limits<std::int64_t>::min()},
        {"1e30", std::numeric_limits<std::int64_t>::max()},
        {"-1e30", std::numeric_limits<std::int64_t>::min()},
    };
    for (const IntCase& c : ints) EXPECT_EQ(dec(c.text).toInt64(), c.value) << c.text;
    for (std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{42}, std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_EQ(Decimal::fromInt64(v).toInt64(), v);
    }
}

TEST(Decimal, PowersOfTenSignAndSums) {
    EXPECT_EQ(dec("1.5").multipliedByPowerOf10(2).toString(), "150");
    EXPECT_EQ(dec("1.5").multipliedByPowerOf10(-3).toString(), "0.0015");
    // Shifting too far down gives zero, but shifting too far up gives NaN, the same split as when
    // reading text.
    EXPECT_EQ(dec("1").multipliedByPowerOf10(-200), Decimal());
    EXPECT_TRUE(dec("1").multipliedByPowerOf10(200).isNaN());
    EXPECT_EQ(dec("-3.25").abs().toString(), "3.25");
    EXPECT_EQ((-dec("3.25")).toString(), "-3.25");
    EXPECT_FALSE(Decimal().negated().isNegative());  // no negative zero
    // Equal operands with different numbers of decimals must also cancel to a zero without a sign.
    EXPECT_FALSE((dec("1.5") - dec("1.50")).isNegative());

    // 10^38 + 5 has 39 digits: a tie at the last one.
    const unsigned __int128 wide = static_cast<unsigned __int128>(10000000000000000000ull) * 10000000000000000000ull + 5;
    // Dropping the last digit raises the exponent from -2 to -1. Plain rounds the tie up to 10^37
    // + 1, which is 10^36 + 0.1 after scaling. Bankers keeps the even 10^37 and gives exactly
    // 10^36. The first argument makes both negative.
    EXPECT_EQ(Decimal::fromParts(true, wide, -2, RoundingMode::Plain).toString(), "-1000000000000000000000000000000000000.1");
    EXPECT_EQ(Decimal::fromParts(true, wide, -2, RoundingMode::Bankers).toString(), "-1000000000000000000000000000000000000");

    // An empty list sums to zero, not NaN.
    EXPECT_EQ(Decimal::sum(QList<Decimal>{}), Decimal());
    EXPECT_EQ(Decimal::sum(QList<Decimal>{dec("0.1"), dec("0.2"), dec("-0.3"), dec("1e-2")}), dec("0.01"));
    // A million cents add up to exactly ten thousand.
    Decimal total;
    const Decimal cent = dec("0.01");
    // Each partial sum is exact, so no error builds up. The same loop with doubles would drift,
    // because 0.01 has no exact binary form.
    for (int i = 0; i < 1000000; ++i) total += cent;
    EXPECT_EQ(total.toString(), "10000");
}

TEST(Decimal, TravelsInAVariant) {
    // A larger type would be moved to the heap by QVariant. Adding a field that breaks this limit
    // stops the build here.
    static_assert(sizeof(Decimal) <= 3 * sizeof(void*), "kept inline by QVariant");
    const Decimal d = dec("-12.345");
    const QVariant v = QVariant::fromValue(d);
    // The variant must hold the Decimal itself, not a double or a text converted from it.
    EXPECT_EQ(v.metaType(), QMetaType::fromType<Decimal>());
    EXPECT_EQ(v.value<Decimal>(), d);
}
