// The entity alone, on the null platform: its code path and its 802 read
// on every line of the corpus against the one-pass baseline on the same
// text, and a whole registration code through its handler.
//
//   code_steps/F/L     what the code handler does to line L (of form F)
//                      before it decides: the fields found where the line
//                      lies (nwmngr_reg_code_fields) and the status read
//   read_802/F/A       a whole request 802 through nwmngr_task_hdl, the
//                      modem answering with text A
//   read_802_bad_answer the same, the answer of the wrong length: all of the
//                      read but the answer's own handling; read_802/F/A less
//                      this is what finding the line, copying it, splitting
//                      it and filling the record cost
//   code_in_entity     one code through nwmngr_task_hdl (two events 803)
//   one_pass/F/L       the baseline (bench/one_pass.h) on the same text
//
// Each baseline checks, before it is measured, that it finds the fields and
// the status that the entity's parse finds in its text: a baseline that
// did less would flatter the ratio.
#include <string.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include "atcmd/at_split.h"
#include "atcmd/atcmd_codec.h"
#include "atcmd/atcmd_wire.h"
#include "base/field_number.h"
#include "base/nwmngr_ids.h"
#include "bench/code_scenario.h"
#include "bench/null_platform.h"
#include "bench/one_pass.h"
#include "bench/probe.h"
#include "bench/reg_lines.h"
#include "psreg/nwmngr_task.h"
#include "psreg/reg_code_fields.h"

namespace {

// As the read splits its line: up to ten fields behind "+CGREG: ".
constexpr size_t kReadFields = 10;
constexpr size_t kReadParamsOffset = nwmngr_prefix_len("+CGREG:");

// A code's text from its '+', where the dispatch hands it to the handler.
const char *code_line(const char *text) {
    const char *plus = strchr(text, '+');
    return plus != nullptr ? plus : text;
}

// What default_urc_cgreg_cereg does to the line before it decides.  When
// the handler's steps change, these follow.
uint32_t code_steps(const char *line) {
    reg_code_fields fields;
    if (!nwmngr_reg_code_fields(line, fields))
        return 0;
    return nwmngr_reg_code_status(fields);
}

template <size_t N> struct found_fields {
    std::array<std::string_view, N> fields{};
    int32_t count = 0;
    uint32_t status = 0;

    bool operator==(const found_fields &other) const {
        return count == other.count && status == other.status &&
               std::equal(fields.begin(), fields.begin() + count, other.fields.begin());
    }
};

found_fields<PS_REG_CODE_MAX_FIELDS> entity_code_fields(const char *line) {
    found_fields<PS_REG_CODE_MAX_FIELDS> f;
    reg_code_fields fields;
    if (nwmngr_reg_code_fields(line, fields)) {
        f.count = fields.argc;
        std::copy(fields.argv.begin(), fields.argv.end(), f.fields.begin());
        f.status = nwmngr_reg_code_status(fields);
    }
    return f;
}

found_fields<kReadFields> entity_answer_fields(const char *answer) {
    found_fields<kReadFields> f;
    const std::optional<std::string_view> line = get_the_urc_raw_data(std::string_view(answer));
    if (!line || line->size() < kReadParamsOffset)
        return f;
    // The read splits the line where it ends, in the reply's copy; here it
    // ends at its line break, which the splitter takes as the end.
    f.count = nwmngr_split_fields(line->data() + kReadParamsOffset, f.fields);
    f.status = f.count > 1 ? nwmngr_field_number(f.fields[1]) : 0;
    return f;
}

template <size_t N>
found_fields<N> baseline_fields(const one_pass_result &r,
                                const std::array<std::string_view, N> &v) {
    found_fields<N> f;
    f.count = r.count;
    f.status = r.status;
    std::copy(v.begin(), v.end(), f.fields.begin());
    return f;
}

one_pass_result one_pass_code(const char *line, std::span<std::string_view> fields) {
    return one_pass_line(line, fields, 0);
}

// The baseline on one text (Parse), checked first against what the entity
// finds in it (Entity).
template <size_t N, one_pass_result (*Parse)(const char *, std::span<std::string_view>),
          found_fields<N> (*Entity)(const char *)>
class OnePass final : public Probe {
  public:
    explicit OnePass(const char *text) : text_(text) {}
    std::string setup() override {
        std::array<std::string_view, N> v{};
        const one_pass_result r = Parse(text_, v);
        if (!(baseline_fields(r, v) == Entity(text_)))
            return "the baseline's fields are not the entity's";
        return {};
    }
    void run(long n) override {
        std::array<std::string_view, N> fields;
        for (long i = 0; i < n; i++) {
            keep(Parse(text_, fields));
            keep(fields);
        }
    }

  private:
    const char *text_;
};
using OnePassCode = OnePass<PS_REG_CODE_MAX_FIELDS, one_pass_code, entity_code_fields>;
using OnePassAnswer = OnePass<kReadFields, one_pass_answer, entity_answer_fields>;

class CodeSteps final : public Probe {
  public:
    explicit CodeSteps(const char *text) : line_(code_line(text)) {}
    void run(long n) override {
        for (long i = 0; i < n; i++)
            keep(code_steps(line_));
    }

  private:
    const char *line_;
};

// A request 802 from nobody in particular, answered by the null platform.
class Read802 final : public Probe {
  public:
    Read802(const char *answer_text, size_t answer_len)
        : rsp_(nwmngr_encode_answer(0, 0, answer_text)), len_(answer_len) {}
    std::string setup() override {
        null_platform::set_answer(&rsp_, len_);
        CodeScenario profile(priv_); // the same operator as the code benchmarks
        return {};
    }
    void run(long n) override {
        for (long i = 0; i < n; i++) {
            tafe_event_t *request = tafe_event_alloc(nullptr);
            event_set_id(request, EVENT_NWMNGR_GET_PS_REG_STATE);
            nwmngr_task_hdl(&priv_.task, request, &priv_);
        }
    }

  private:
    atcmd_rsp_t rsp_{};
    size_t len_;
    nwmngr_priv_t priv_{};
};

class CodeInEntity final : public Probe {
  public:
    void run(long n) override {
        for (long i = 0; i < n; i++)
            scenario_.send_code();
    }

  private:
    nwmngr_priv_t priv_{};
    CodeScenario scenario_{priv_};
};

bool register_all() {
    for (const reg_line &l : reg_codes()) {
        const std::string name = std::string(l.form) + "/" + l.name;
        add_probe("one_pass/code/" + name,
                  [l] { return std::make_unique<OnePassCode>(code_line(l.text)); });
        add_probe(
            "code_steps/" + name, [l] { return std::make_unique<CodeSteps>(l.text); },
            "one_pass/code/" + name);
    }
    for (const reg_line &a : reg_answers()) {
        const std::string name = std::string(a.form) + "/" + a.name;
        add_probe("one_pass/answer/" + name,
                  [a] { return std::make_unique<OnePassAnswer>(a.text); });
        add_probe(
            "read_802/" + name,
            [a] { return std::make_unique<Read802>(a.text, sizeof(atcmd_rsp_t)); },
            "one_pass/answer/" + name);
    }
    add_probe("read_802_bad_answer", [] {
        return std::make_unique<Read802>(reg_answers()[2].text, sizeof(atcmd_rsp_t) - 1);
    });
    add_probe("code_in_entity", [] { return std::make_unique<CodeInEntity>(); });
    return true;
}

const bool registered = register_all();

} // namespace
