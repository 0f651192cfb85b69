// The entity alone, on the null platform: its code path and its 802 read
// on every line of the corpus against the one-pass baseline on the same
// text, and a whole registration code through its handler.
//
//   code_steps/L       what the code handler does to line L before it
//                      decides: its private copy, the split from the fixed
//                      start, the status read
//   read_802/A         a whole request 802 through nwmngr_task_hdl, the modem
//                      answering with text A
//   read_802_bad_answer the same, the answer of the wrong length: all of the
//                      read but the answer's own handling; read_802/A less
//                      this is what finding the line, splitting it and
//                      filling the record cost
//   code_in_entity     one code through nwmngr_task_hdl (two events 803)
//   one_pass/L         the baseline
#include <string>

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

// Fields the baseline keeps: more than any registration line has.
constexpr size_t kBaselineFields = 16;

class OnePass final : public Probe {
  public:
    explicit OnePass(const char *text) : text_(text) {}
    void run(long n) override {
        const char *fields[kBaselineFields];
        for (long i = 0; i < n; i++) {
            keep(one_pass_split(text_, fields, kBaselineFields));
            keep(fields);
        }
    }

  private:
    const char *text_;
};

// What default_urc_cgreg_cereg does to the line before it decides: the
// private copy and the split (nwmngr_reg_code_fields, which tells where the
// parameters start by the code's name) and the status read.  When the
// handler's steps change, these follow.
uint32_t code_steps(const char *line) {
    reg_code_fields fields;
    if (!nwmngr_reg_code_fields(line, fields))
        return 0;
    return fields.argc > 0 ? nwmngr_field_number(fields.argv[0]) : 0;
}

class CodeSteps final : public Probe {
  public:
    explicit CodeSteps(const char *line) : line_(line) {}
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
        const std::string name(l.name);
        add_probe("one_pass/" + name, [l] { return std::make_unique<OnePass>(l.text); });
        add_probe(
            "code_steps/" + name, [l] { return std::make_unique<CodeSteps>(l.text); },
            "one_pass/" + name);
    }
    for (const reg_line &a : reg_answers()) {
        const std::string name(a.name);
        add_probe("one_pass/" + name, [a] { return std::make_unique<OnePass>(a.text); });
        add_probe(
            "read_802/" + name,
            [a] { return std::make_unique<Read802>(a.text, sizeof(atcmd_rsp_t)); },
            "one_pass/" + name);
    }
    add_probe("read_802_bad_answer", [] {
        return std::make_unique<Read802>(reg_answers()[2].text, sizeof(atcmd_rsp_t) - 1);
    });
    add_probe("code_in_entity", [] { return std::make_unique<CodeInEntity>(); });
    return true;
}

const bool registered = register_all();

} // namespace
