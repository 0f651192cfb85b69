// The line rules the tty modem pairs answers by: which parts of a command
// line read a value, and whether a registration line is a read answer or a
// code, in the forms modems send them.
#include <gtest/gtest.h>

#include "platform/mdmngr/at_lines.h"

namespace {

using mdmngr::RegistrationForm;

TEST(AtLines, RegistrationLinesByForm) {
    struct Case {
        const char *line;
        RegistrationForm form;
    };
    const Case cases[] = {
        {"+CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2,\"3F\"", RegistrationForm::read_answer},
        {"+CGREG: 0,1", RegistrationForm::read_answer},
        {"+CEREG: 3,0,,,,,0,0", RegistrationForm::read_answer},
        {"+C5GREG: 2,1,\"00A1B2\",\"00A1B2C3D\",11,1,\"01\"", RegistrationForm::read_answer},
        {"+CREG: 2, 5, \"1A2B\"", RegistrationForm::read_answer},
        {"+CGREG: 1", RegistrationForm::code},
        {"+CGREG: 1,\"1A2B\",\"01C3A1F0\",2", RegistrationForm::code},
        {"+CGREG: 0,,,,0,0", RegistrationForm::code},
        {"+CEREG: 1,1A2B,0A1B2C3D,7", RegistrationForm::code},
        {"+CGREG: 1,1234,5678,2", RegistrationForm::code}, // an area left unquoted
        {"+CGREG:", RegistrationForm::code},
        {"+CGREG: 2,x", RegistrationForm::code},
        {"+EOPS: 0,2,\"46692\",7", RegistrationForm::neither},
        {"+CGREGX: 2,1", RegistrationForm::neither},
        {"OK", RegistrationForm::neither},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mdmngr::at_registration_form(c.line), c.form) << c.line;
}

TEST(AtLines, ReadPrefixesAreThoseOfReadAndTestParts) {
    struct Case {
        const char *line;
        std::vector<std::string> reads;
    };
    const Case cases[] = {
        {"AT+CGREG?", {"+CGREG"}},
        {"AT+CGREG=3;+CGREG?", {"+CGREG"}},
        {"at+cereg=?", {"+CEREG"}},
        {"AT+EOPS=3,2;+EOPS?;+CSQ", {"+EOPS"}},
        {"AT+CGREG=2", {}},
        {"AT+ECSRA=3", {}},
        {"ATE0", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mdmngr::at_read_prefixes(c.line), c.reads) << c.line;
}

} // namespace
