// The text cuts and number rules of each step of a collection, on the step
// functions alone: what each answer text leaves in the record.
#include <string.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "cellinfo/ap_mac_answer.h"
#include "cellinfo/cell_info_steps.h"
#include "tests/support/log_capture.h"

namespace {

using nwmngr_test::LogCapture;

// A record as a trigger leaves it, but with 0xFF in every byte that the
// step must not leave dirty: a text field that is not zero-filled behind
// its terminator shows.
nw_rat_cell_info_t started_record(int32_t rat_type) {
    nw_rat_cell_info_t record;
    // The fill comes before the three assignments because it covers the whole record, those
    // members included; in the other order it would overwrite them.
    memset(&record, 0xff, sizeof(record));
    record.status = 1;
    record.rat_type = rat_type;
    record.serrial_no = 7;
    return record;
}

// The field holds exactly want, and zeros behind it.
template <size_t N> void expect_text(const char (&field)[N], std::string_view want) {
    // A text of N characters would leave no room for the terminator. A failed ASSERT leaves this
    // helper alone, so the calling test goes on with its next check.
    ASSERT_LT(want.size(), N);
    // strnlen stops at N, so a field that a step left without a terminator is reported as a
    // mismatch instead of being read past its end.
    EXPECT_EQ(std::string_view(field, strnlen(field, N)), want);
    // The loop starts at want.size(), the terminator's own place, and runs to the last byte of the
    // field. The ASSERT inside ends it at the first dirty byte, so one unfilled field gives one
    // failure.
    for (size_t i = want.size(); i < N; ++i)
        ASSERT_EQ(field[i], '\0') << "byte " << i << " behind the text";
}

struct operator_case {
    const char *text;
    const char *plmn;
    const char *error; // the logged text of "can't get plmn", or null
};

// The step skips 7 characters, splits the rest at commas and takes the third field, without its
// quotes. From +EOPS: 0,2,"46692",7 the rest is 0,2,"46692",7 and the field is 46692. A value of
// ten digits, 4669212345, is cut to 4669212. With fewer than three fields plmn becomes empty and
// an error is logged, yet the next command still comes back.
TEST(CellInfoOperatorStep, PlmnIsField2CutTo7AndTheCollectionGoesOn) {
    const operator_case cases[] = {
        {"+EOPS: 0,2,\"46692\",7", "46692", nullptr}, // four parameters split into 3 fields
        {"+EOPS: 0,2,\"46692\"", "46692", nullptr},
        {"+EOPS: 0,2,46692\r\nOK", "46692", nullptr},
        {"+EOPS: 0,2,\"4669212345\"", "4669212", nullptr},
        {"+EOPS: 0,2,\"\"", "", nullptr},
        // The first 7 characters are skipped whatever they hold; one fewer or
        // one more would split the quoted comma apart.
        {"+EOPS:7\"x,y\",2,\"46692\"", "46692", nullptr},
        {"+EOPS: 0", "", "can't get plmn, response = (+EOPS: 0)"},
        {"+EOPS: 0,2", "", "can't get plmn, response = (+EOPS: 0)"}, // logged as cut by the split
        {"+EOPS:", "", "can't get plmn, response = (+EOPS:)"},       // shorter than the prefix
        {"", "", "can't get plmn, response = ()"},
    };
    for (const operator_case &c : cases) {
        SCOPED_TRACE(c.text);
        // A new capture for each row keeps a "can't get plmn" line of an earlier row from deciding
        // the check of this one.
        LogCapture log;
        nw_rat_cell_info_t record = started_record(1);
        // The step gets a writable copy because it cuts the text in place: the row "+EOPS: 0,2" is
        // logged as "+EOPS: 0", its comma gone.
        std::string text = c.text;
        EXPECT_STREQ(nwmngr_cell_info_operator_step(text.data(), &record), "AT+CGREG=3;+CGREG?");
        // The field held 0xFF before the call, so a row that expects an empty plmn also proves
        // that the step clears it when it finds no value.
        expect_text(record.plmn, c.plmn);
        EXPECT_EQ(record.status, 2);
        EXPECT_EQ(record.rat_type, 1);
        if (c.error != nullptr)
            EXPECT_TRUE(log.contains(c.error)) << log.dump();
        else
            EXPECT_FALSE(log.contains("can't get plmn")) << log.dump();
    }
}

// In a row with taken false the step asks for no further command and the record keeps status 2.
struct registration_case {
    const char *text;
    bool taken;
    const char *lac;
    const char *ci;
};

// Behind the 8 skipped characters, lac is field 2 and ci is field 3, counted from 0. They are cut
// to 7 and 11 characters: 123456789 gives 1234567, and 0123456789ABCDEF gives 0123456789A. Empty
// fields count as fields when a comma follows them or opens them before another: 2,1,,, has four
// and is taken, while 2,1,, has three and is refused.
TEST(CellInfoRegistrationStep, LacAndCiNeedFourFields) {
    const registration_case cases[] = {
        {.text = "+CGREG: 3,1,\"1A2B\",\"01C3A1F0\",2,\"3F\",0,0",
         .taken = true,
         .lac = "1A2B",
         .ci = "01C3A1F0"},
        {.text = "+CGREG: 2,1,\"1A2B\",\"01C3\"", .taken = true, .lac = "1A2B", .ci = "01C3"},
        {.text = "+CGREG: 3,1,1A2B,01C3,2,3F,0,0,9,9,9",
         .taken = true,
         .lac = "1A2B",
         .ci = "01C3"}, // beyond the eighth: ignored
        {.text = "+CGREG: 2,1,\"123456789\",\"0123456789ABCDEF\"",
         .taken = true,
         .lac = "1234567",
         .ci = "0123456789A"},
        {.text = "+CGREG: 2,1,,,", .taken = true, .lac = "", .ci = ""},
        {.text = "+CGREG:3\"x,y\",1,\"1A2B\",\"01C3\"",
         .taken = true,
         .lac = "1A2B",
         .ci = "01C3"}, // 8 skipped, whatever they hold
        {.text = "+CGREG: 2,1,,",
         .taken = false,
         .lac = "",
         .ci = ""}, // a comma at the end opens no fourth field
        {.text = "+CGREG: 2,1,\"1A2B\"\r\n,\"01C3\"",
         .taken = false,
         .lac = "",
         .ci = ""}, // the line break ends the fields
        {.text = "+CGREG: 2,1,\"1A2B\"", .taken = false, .lac = "", .ci = ""},
        {.text = "+CGREG: 2", .taken = false, .lac = "", .ci = ""},
        {.text = "+CGREG:", .taken = false, .lac = "", .ci = ""},
    };
    for (const registration_case &c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        nw_rat_cell_info_t record = started_record(1);
        // Status 2 is what the operator step leaves behind, so the record enters this step as it
        // would in a running collection.
        record.status = 2;
        // Refused rows expect lac and ci to be empty. With the 0xFF fill still in them, a step
        // that leaves both fields alone on refusal would fail those rows.
        memset(record.lac, 0, sizeof(record.lac));
        memset(record.ci, 0, sizeof(record.ci));
        std::string text = c.text;
        const char *next = nwmngr_cell_info_registration_step(text.data(), &record);
        if (c.taken) {
            EXPECT_STREQ(next, "AT+ECSRA=3");
            EXPECT_EQ(record.status, 3);
            EXPECT_FALSE(log.contains("can't get lac&ci"));
        } else {
            // A null next command means that the collection ends here, stuck at status 2, whereas
            // the operator step goes on even without its value.
            EXPECT_EQ(next, nullptr);
            EXPECT_EQ(record.status, 2);
            EXPECT_TRUE(log.contains("can't get lac&ci, response = (")) << log.dump();
        }
        expect_text(record.lac, c.lac);
        expect_text(record.ci, c.ci);
    }
}

struct access_tech_case {
    const char *text;
    int32_t rat_type;
    const char *position_log; // "==" read 10 in, "!=" read 8 in
};

// The numbers 2, 3, 4 and 5 give rat_type 1, 2, 3 and 4; anything else, unreadable text included,
// gives 3. The number is read from a fixed place, so "+ECSRA:52" is read from its ninth character
// and counts as 2. 4294967298 is 2 above the 32-bit range and would pass for 2 if it were cut to
// 32 bits, giving 1 instead of the expected 3.
TEST(CellInfoAccessTechStep, NumberAt8OrAfterALineBreakAt10) {
    const access_tech_case cases[] = {
        {.text = "+ECSRA: 2", .rat_type = 1, .position_log = "!="},
        {.text = "+ECSRA: 3", .rat_type = 2, .position_log = "!="},
        {.text = "+ECSRA: 4\r\n", .rat_type = 3, .position_log = "!="},
        {.text = "+ECSRA: 5\r\nOK\r\n", .rat_type = 4, .position_log = "!="},
        {.text = "+ECSRA: 0", .rat_type = 3, .position_log = "!="},
        {.text = "+ECSRA: 1", .rat_type = 3, .position_log = "!="},
        {.text = "+ECSRA: 6", .rat_type = 3, .position_log = "!="},
        {.text = "+ECSRA: 42", .rat_type = 3, .position_log = "!="},
        {.text = "+ECSRA: x", .rat_type = 3, .position_log = "!="},
        {.text = "+ECSRA: ",
         .rat_type = 3,
         .position_log = "!="}, // the number starts at the text's end
        {.text = "+ECSRA", .rat_type = 3, .position_log = "!="}, // and past it
        {.text = "", .rat_type = 3, .position_log = "!="},
        {.text = "\r\n+ECSRA: 2\r\n", .rat_type = 1, .position_log = "=="},
        {.text = "\r\n+ECSRA: 5", .rat_type = 4, .position_log = "=="},
        {.text = "\r\n+ECSRA", .rat_type = 3, .position_log = "=="},
        {.text = "\n+ECSRA: 5",
         .rat_type = 4,
         .position_log = "!="}, // a lone line feed is no "\r\n": 8 in, after a blank
        {.text = "+ECSRA:52",
         .rat_type = 1,
         .position_log = "!="}, // exactly 8 in, whatever stands before
        {.text = "\r\n+ECSRA:52", .rat_type = 1, .position_log = "=="}, // exactly 10 in
        {.text = "+ECSRA: 4294967298", .rat_type = 3, .position_log = "!="},
        {.text = "+ECSRA: -18446744073709551614",
         .rat_type = 3,
         .position_log = "!="}, // no wrap to 2 in 64 bits
    };
    for (const access_tech_case &c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        nw_rat_cell_info_t record = started_record(1);
        record.status = 3;
        // This step ends the collection whatever it reads: no next command, and status 0 even for
        // an empty answer. It takes the literal directly, since it only reads its text.
        EXPECT_EQ(nwmngr_cell_info_access_tech_step(c.text, &record), nullptr);
        EXPECT_EQ(record.rat_type, c.rat_type);
        EXPECT_EQ(record.status, 0);
        // The parenthesis that follows the message in the log is part of the search, so the line
        // has to be exactly "==" or "!=" and has to appear once.
        EXPECT_EQ(log.count(std::string("[NWMNGR] ") + c.position_log + "("), 1u) << log.dump();
    }
}

struct c2k_case {
    const char *text;
    bool taken;
    int32_t rat_type;
    const char *field6;
};

// Behind the 11 skipped characters at least eight fields are needed. Field 0 maps 1, 2 and 3 to
// rat_type 11, 12 and 13, and other values to 3. Field 6 is read as a number and written back in
// decimal, cut to three characters: 0042 becomes 42, 12345 becomes 123, and "pn" or nothing
// becomes 0. The value -4294967295 would turn into 1 if it wrapped in 32 bits, and so give 11
// instead of 3.
TEST(CellInfoC2kStep, EightFieldsFieldZeroMapsAndFieldSixIsRewritten) {
    const c2k_case cases[] = {
        {.text = "+EC2KCELL: 1,13824,65535,1,4660,00A8C0FF,123,283",
         .taken = true,
         .rat_type = 11,
         .field6 = "123"},
        {.text = "+EC2KCELL: 2,13824,65535,1,4660,00A8C0FF,0042,283",
         .taken = true,
         .rat_type = 12,
         .field6 = "42"},
        {.text = "+EC2KCELL: 3,13824,65535,1,4660,00A8C0FF,12345,283",
         .taken = true,
         .rat_type = 13,
         .field6 = "123"},
        {.text = "+EC2KCELL: 03,1,2,3,4,5,  7,8", .taken = true, .rat_type = 13, .field6 = "7"},
        {.text = "+EC2KCELL: 2,1,2,3,4,5,pn,8", .taken = true, .rat_type = 12, .field6 = "0"},
        {.text = "+EC2KCELL: 2,1,2,3,4,5,,8", .taken = true, .rat_type = 12, .field6 = "0"},
        {.text = "+EC2KCELL: 4,1,2,3,4,5,6,7", .taken = true, .rat_type = 3, .field6 = "6"},
        {.text = "+EC2KCELL: 0,1,2,3,4,5,6,7", .taken = true, .rat_type = 3, .field6 = "6"},
        {.text = "+EC2KCELL: x,1,2,3,4,5,6,7", .taken = true, .rat_type = 3, .field6 = "6"},
        {.text = "+EC2KCELL: 4294967298,1,2,3,4,5,6,7",
         .taken = true,
         .rat_type = 3,
         .field6 = "6"}, // saturates: no wrap to 2
        {.text = "+EC2KCELL: -4294967295,1,2,3,4,5,6,7",
         .taken = true,
         .rat_type = 3,
         .field6 = "6"},
        {.text = "+EC2KCELL: 2,1,2,3,4,5,6,7,8,9",
         .taken = true,
         .rat_type = 12,
         .field6 = "6"}, // split into 8 fields
        {.text = "+EC2KCELL:92,1,2,3,4,5,6,7",
         .taken = true,
         .rat_type = 12,
         .field6 = "6"}, // exactly 11 skipped
        {.text = "+EC2KCELL: 2,1,2,3,4,5,6", .taken = false, .rat_type = 3, .field6 = ""},
        {.text = "+EC2KCELL:", .taken = false, .rat_type = 3, .field6 = ""},
    };
    for (const c2k_case &c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        // The record starts from zeros here, not from the 0xFF fill, because rows that are not
        // taken expect an empty field 6 and the step leaves a refused record untouched.
        nw_rat_cell_info_t record{};
        record.status = 1;
        record.rat_type = 3;
        std::string text = c.text;
        EXPECT_EQ(nwmngr_cell_info_c2k_step(text.data(), &record), nullptr);
        EXPECT_EQ(record.rat_type, c.rat_type);
        EXPECT_EQ(record.status, c.taken ? 0 : 1);
        expect_text(record.c2k_field6, c.field6);
        // Three outcomes are told apart by the log: too few fields, which uses the same "can't get
        // plmn" text as the operator step; eight fields with an unknown number in field 0; and a
        // known number, which must log no error.
        if (!c.taken)
            EXPECT_TRUE(log.contains("can't get plmn, response = (")) << log.dump();
        else if (c.rat_type == 3)
            EXPECT_TRUE(log.contains("imsm_get_plmn_c2k, rat_type = ")) << log.dump();
        else
            EXPECT_FALSE(log.contains("error")) << log.dump();
    }
}

// Each field is given longer than it may be kept, except field 6 and the number in field 0. The 40
// characters of field 5 come out as 35, and field 7 loses its quotes before the cut to 7
// characters.
TEST(CellInfoC2kStep, FieldsAreCutToTheirWidths) {
    nw_rat_cell_info_t record = started_record(3);
    std::string text = "+EC2KCELL: 1,123456789,abcdefghij,12345,ABCDEFGHIJ,"
                       "0123456789ABCDEF0123456789ABCDEF01234567,123,\"2834567890\"";
    EXPECT_EQ(nwmngr_cell_info_c2k_step(text.data(), &record), nullptr);
    expect_text(record.c2k_field1, "1234567");
    expect_text(record.c2k_field2, "abcdefg");
    expect_text(record.c2k_field3, "123");
    expect_text(record.c2k_field4, "ABCDEFG");
    expect_text(record.c2k_field5, "0123456789ABCDEF0123456789ABCDEF012");
    expect_text(record.c2k_field6, "123");
    expect_text(record.c2k_field7, "2834567");
    EXPECT_EQ(record.rat_type, 11);
}

// Seven fields are one too few. The 0xFF fill makes any write visible in the byte comparison, even
// one that only clears a field.
TEST(CellInfoC2kStep, ARejectedAnswerChangesNothing) {
    nw_rat_cell_info_t record = started_record(3);
    const nw_rat_cell_info_t before = record;
    std::string text = "+EC2KCELL: 2,1,2,3,4,5,6";
    EXPECT_EQ(nwmngr_cell_info_c2k_step(text.data(), &record), nullptr);
    EXPECT_EQ(memcmp(&record, &before, sizeof(record)), 0);
}

struct bssid_case {
    const char *mac;
    const char *bssid;
};

// Six octets are read, each from up to two hex digits, and octets that are not reached stay 00.
// ABC therefore gives ab and 0c, then four zeros. Digits after the sixth octet are ignored, and a
// character that is neither white space nor a digit ends the reading.
TEST(CellInfoApMac, MacTextBecomesALowerCaseBssid) {
    const bssid_case cases[] = {
        {"0200000001AB", "02:00:00:00:01:ab"},
        {"AABBCCDDEEFF", "aa:bb:cc:dd:ee:ff"},
        {"aabbccddeeff00", "aa:bb:cc:dd:ee:ff"},
        {"aa:bb:cc:dd:ee:ff", "aa:00:00:00:00:00"}, // a colon ends the reading
        {"ABC", "ab:0c:00:00:00:00"},
        {" a b\tc", "0a:0b:0c:00:00:00"}, // white space before an octet is skipped
        {"-1", "00:00:00:00:00:00"},      // a sign is no digit
        {"0x12", "00:00:00:00:00:00"},
        {"", "00:00:00:00:00:00"},
    };
    for (const bssid_case &c : cases) {
        SCOPED_TRACE(c.mac);
        char bssid[CELL_INFO_BSSID_SIZE];
        // The buffer starts with a non-zero fill so that bytes the function does not write are
        // noticed behind the text.
        memset(bssid, 0x55, sizeof(bssid));
        nwmngr_mac_to_bssid(c.mac, bssid);
        EXPECT_STREQ(bssid, c.bssid);
        // Six octets of two digits and five colons make 17 characters; the loop below checks the
        // terminator and whatever follows it.
        EXPECT_EQ(strlen(bssid), 17u);
        for (size_t i = 17; i < sizeof(bssid); ++i)
            ASSERT_EQ(bssid[i], '\0');
    }
}

} // namespace
