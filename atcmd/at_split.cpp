// Splitting of AT parameter lists and picking of the registration line out
// of an answer.  Both write zeros into the caller's text and allocate
// nothing, so the field pointers live exactly as long as that text.
#include "atcmd/at_split.h"

#include <string.h>

#include <string_view>

#include "base/nwmngr_log.h"

namespace {

// Ends the text at its first line break; what follows is not a field.
void cut_at_line_break(char *text) {
    text[strcspn(text, "\r\n")] = '\0';
}

char *skip_spaces(char *p) {
    // Only the space counts: a tab belongs to the field.
    while (*p == ' ')
        ++p;
    return p;
}

// Zeros the spaces right before end, going back no further than begin.
void trim_trailing_spaces(const char *begin, char *end) {
    while (end > begin && end[-1] == ' ')
        *--end = '\0';
}

} // namespace

// Input is the text behind a code's prefix, e.g. for "+CGREG: 2,1,\"1A2B\",\"01C3\",7"
// the text "2,1,\"1A2B\",\"01C3\",7" gives 2 | 1 | 1A2B | 01C3 | 7.
// A quoted field may hold commas; what stands between its closing quote and
// the next comma belongs to no field.
int32_t nwmngr_split_argv(char *text, int32_t max_fields, char **argv) {
    if (text == nullptr)
        return 0;
    cut_at_line_break(text);

    int32_t count = 0;
    char *p = text;
    while (count < max_fields && *p != '\0') {
        p = skip_spaces(p);
        if (*p == '\0') {
            // 'a, ': the comma opened a field that holds nothing.
            argv[count++] = p;
            break;
        }

        if (*p == '"') {
            char *field = p + 1;
            argv[count++] = field;
            char *close = strchr(field, '"');
            if (close == nullptr)
                break; // unterminated: the rest of the text is the field
            *close = '\0';
            char *comma = strchr(close + 1, ',');
            p = comma != nullptr ? comma + 1 : close + 1 + strlen(close + 1);
            continue;
        }

        char *field = p;
        argv[count++] = field;
        char *comma = strchr(field, ',');
        if (comma == nullptr)
            break; // the last field keeps its trailing spaces
        *comma = '\0';
        p = comma + 1;
        trim_trailing_spaces(field, comma);
    }
    return count;
}

int32_t nwmngr_split_after(char *text, size_t prefix_len, int32_t max_fields, char **argv) {
    if (strlen(text) < prefix_len)
        return 0;
    return nwmngr_split_argv(text + prefix_len, max_fields, argv);
}

// Input is a whole answer, e.g. "\r\n+CGREG: 2,1,\"1A2B\",\"01C3\",7\r\nOK\r\n",
// which yields "+CGREG: 2,1,\"1A2B\",\"01C3\",7".  A "+CGREG" line is taken
// even when a "+CEREG" line comes first.
char *get_the_urc_raw_data(char *text) {
    if (text == nullptr)
        return nullptr;
    std::string_view all(text);
    size_t found = all.find("+CGREG");
    if (found == std::string_view::npos)
        found = all.find("+CEREG");
    if (found == std::string_view::npos) {
        NWMNGR_LOGE("can't parse the string (%s)", text);
        return nullptr;
    }

    char *line = text + found;
    cut_at_line_break(line);
    return line;
}
