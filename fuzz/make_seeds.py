#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/<target>/.

The harnesses read their input with libFuzzer's FuzzedDataProvider: numbers
from the end of the input (the first byte taken is the most significant),
strings and byte runs from the front, a string ending at a backslash that is
not doubled.  Seed is the writer of that layout, so each seed below reads as
the scenario it names: real registration codes, real modem answers, real
supplicant replies.  Run it again after changing a harness's reading order.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


class Seed:
    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()  # in the order the harness takes them

    def in_range(self, value, lo, hi):
        span, offset, raw = hi - lo, 0, value - lo
        assert 0 <= raw <= span
        n = 0
        while offset < 64 and (span >> offset) > 0:
            n += 1
            offset += 8
        self.back += raw.to_bytes(n, "big") if n else b""
        return self

    def u8(self, v):
        return self.in_range(v, 0, 0xFF)

    def u32(self, v):
        return self.in_range(v, 0, 0xFFFFFFFF)

    def i32(self, v):
        return self.in_range(v, -(1 << 31), (1 << 31) - 1)

    def boolean(self, b):
        return self.u8(1 if b else 0)

    def string(self, s):
        if isinstance(s, str):
            s = s.encode()
        self.front += s.replace(b"\\", b"\\\\") + b"\\ "
        return self

    def raw(self, b):
        self.front += b
        return self

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.back))


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# Registration codes and read answers (3GPP TS 27.007), as modems send them.
CODES = {
    "cgreg_urc_mode1": "+CGREG: 1",
    "cgreg_urc_mode2": '+CGREG: 1,"1A2B","01C3E4F5",7',
    "cgreg_urc_mode3": '+CGREG: 0,"FFFE","0FFFFFFF",2,"00",0,11',
    "cereg_urc_mode2": '+CEREG: 5,"B2C1","081F6A02",7',
    "cgreg_read_mode2": '+CGREG: 2,5,"00C3","0A2B3C4D",2,"01"',
    "cereg_read_mode3": '+CEREG: 3,1,"3A9F","0C1D2E3F",7,,0,0',
}
ANSWERS = {
    "answer_crlf_ok": '\r\n+CGREG: 2,1,"1A2B","01C3",7\r\n\r\nOK\r\n',
    "answer_cereg_first": '\r\n+CEREG: 2,1,"3A9F","0C1D2E3F",7\r\n+CGREG: 2,1,"1A2B","01C3",2\r\nOK\r\n',
}


def at_split():
    extra = {
        "eops": '+EOPS: 0,2,"46692",7',
        "ec2kcell": '+EC2KCELL: 2,13,4,1,"2C0A,1F",0042,7,12',
        "odd_fields": 'a ,b ,"c,d" x,,"unterminated',
        "spaces_tab": "\t1,   ,",
    }
    for name, text in {**CODES, **ANSWERS, **extra}.items():
        write("fuzz_at_split", name, Seed().raw(text.encode()).u8(10).bytes())


URC_STATES = [-1, 0, 1, 2, 3, 4, 5]


PROFILES = 6  # fuzz_env.cpp's kProfiles
FUZZ_5GS_BIT = 0x80


def with_5gs(profile):
    """The selector of that profile with persist.nwmngr.c5greg_support on."""
    return next(v for v in range(FUZZ_5GS_BIT, 0x100) if v % PROFILES == profile and not v & 0x40)


def urc():
    def seed(name, profile, wifi, data, state, lines, listener=True):
        s = Seed().u8(profile).in_range(1 if listener else 0, 0, 7).boolean(wifi).boolean(data)
        s.boolean(True).in_range(URC_STATES.index(state), 0, len(URC_STATES) - 1)
        for i, line in enumerate(lines):
            s.u32(1).u32(i).string(line)
        write("fuzz_urc", name, s.bytes())

    # Wi-Fi-calling operator 8, Wi-Fi and data on: the 98/99 lines.
    seed("wfc_regained_with_wifi", 0, True, True, -1, ["+CEREG: 1", "+CGREG: 0", '+CGREG: 5,"1A2B","01C3",7'])
    seed("wfc_lost_not_registered", 0, True, True, 2, ["+CGREG: 0", "+CGREG: 3"])
    seed("not_wfc_operator", 3, True, False, 1, ['+CGREG: 5,"B2C1","081F6A02",7', "+CEREG: 2"])
    seed("no_epdg", 4, False, False, -1, ["+CGREG: 1", "+CEREG: 0"])
    seed("no_listener", 0, True, True, 1, ["+CGREG: 0"], listener=False)
    seed("c5greg_report_modes", with_5gs(0), True, True, 1,
         ["+C5GREG: 0", "+C5GREG: 1", '+C5GREG: 5,"00A1B2","00A1B2C3D",11,2,"01"',
          '+C5GREG: 3,,,,,,0,7', "+C5GREG:", "+C5GREGX: 1"])
    seed("odd_codes", 2, True, True, 5,
         ["+CGREG:", "CGREG: 1", "+COPS: 0", "+CGREGX: 1", "+CGREG: x", "noise +CEREG: 1,2", "+CGREG: " + "7" * 200])


MAIN_EVENTS = [104, 602, 610, 801, 802, 806, 102, 808, 0]
RIGHT_LEN = {602: 225, 610: 1, 801: 4, 806: 4}


def main_task():
    def answer(s, text, result=0, length=None, twice=False):
        shape = 0x1C  # right length
        if result != 0:
            shape |= 0x3
        if length is not None:
            shape = (shape & ~0x1C) | (2 << 2)
        if twice:
            shape |= 0x20
        s.u8(shape)
        if result != 0:
            s.i32(result)
        if length is not None:
            s.in_range(length, 0, 4112 + 16)
        s.string(text)

    def event(s, event_id, payload, exact=True):
        s.boolean(True).in_range(MAIN_EVENTS.index(event_id), 0, len(MAIN_EVENTS) - 1)
        if event_id == 104:
            s.in_range(len(payload), 0, 600).raw(payload)
            if len(payload) > 12:
                s.boolean(False)
            return
        if exact and RIGHT_LEN.get(event_id, 0) == len(payload):
            s.boolean(False).raw(payload)
        else:
            s.boolean(True).in_range(len(payload), 0, 600).raw(payload)

    def urc_payload(text):
        t = text.encode()
        return struct.pack("<III", len(t), 1, 7) + t + b"\0"

    def seed(name, profile, answers, events):
        s = Seed().u8(profile).in_range(len(answers), 0, 8)
        for a in answers:
            answer(s, *a) if isinstance(a, tuple) else answer(s, a)
        for e in events:
            event(s, *e)
        write("fuzz_main_task", name, s.bytes())

    wifi_on = b"\x01" + b"\0" * 224
    seed("read_registration", 0, ['\r\n+CGREG: 2,1,"1A2B","01C3",7\r\n'], [(802, b"")])
    seed("read_nine_fields", 0, ["\r\n+CGREG: 2,1,1,1,1,1,1,1,1\r\n"], [(802, b"")])
    seed("read_fails", 0, [("", 1)], [(802, b"")])
    seed("set_mode_fallbacks", 0, [("", 1), "", ("", 1), ""], [(801, b"\x01\0\0\0")])
    seed("set_mode_0_rejected", 0, ["", ("", 1)], [(801, b"\0\0\0\0"), (801, b"\x02\0\0\0")])
    seed("ru_reread", 0, ["", '\r\n+CGREG: 3,1,"1A2B","01C3",7,"01",0,0\r\n', ""], [(610, b"\x05")])
    seed("ru_first_read_fails", 0, [("", 1), ""], [(610, b"\x05")])
    seed("wifi_data_and_codes", 0, [],
         [(602, wifi_on), (806, b"\x01\0\0\0"), (104, urc_payload("+CGREG: 1")), (104, urc_payload("+CGREG: 0")),
          (806, b"\0\0\0\0"), (602, b"\0" * 225)])
    seed("wrong_lengths", 0, [], [(602, b"\x01" * 224, False), (806, b"\x01" * 8, False), (801, b"\x01\0\0", False),
                                   (610, b"", False), (104, b"\x01\0\0\0\x01\0\0\0")])
    seed("short_and_duplicate_answers", 1, [('\r\n+CGREG: 2,1\r\n', 0, 4111), ('\r\n+CGREG: 2,5\r\n', 0, None, True)],
         [(802, b""), (802, b""), (802, b"")])
    seed("set_mode_c5greg", with_5gs(0), ["", "", ("", 1), ("", 1), "", "", ""],
         [(801, b"\x01\0\0\0"), (801, b"\0\0\0\0"), (104, urc_payload("+C5GREG: 1"))])
    seed("unknown_events", 5, [], [(102, b"\0" * 16, False), (808, b"\x01\0\0\0\x02\0\0\0", False), (0, b"", False)])


CELL_RATS = [0, 1, 1, 2, 3, 3, 4, -1]


def cell_info():
    class Cell:
        def __init__(self):
            self.s = Seed()
            self.outstanding = 0

        def trigger(self, rat_index, serial):
            self.s.in_range(0, 0, 7).in_range(rat_index, 0, len(CELL_RATS) - 1).i32(serial)
            self.s.in_range(1, 0, 7).in_range(1, 0, 3)
            if CELL_RATS[rat_index] in (1, 3):
                self.outstanding += 1
            return self

        def answer(self, text, index=0, result=0, duplicate=False, next_command=True):
            assert self.outstanding > 0
            self.s.in_range(2, 0, 7)
            self.s.in_range(index, 0, self.outstanding - 1)
            self.s.in_range(0 if duplicate else 1, 0, 7)
            self.s.in_range(0 if result else 1, 0, 7)
            if result:
                self.s.i32(result)
            self.s.in_range(2, 0, 7).string(text)
            self.outstanding -= 1
            if next_command:
                self.outstanding += 1
            return self

        def stale(self, text, answered, which=0):
            self.s.in_range(4, 0, 7).in_range(0, 0, 2).in_range(which, 0, answered - 1)
            self.s.string(text).in_range(2, 0, 7)
            return self

        def ap_mac(self, text, opid_index=None):
            self.s.in_range(5, 0, 7).boolean(opid_index is not None)
            if opid_index is not None:
                self.s.in_range(opid_index, 0, 2)
            self.s.in_range(len(text), 0, 100).raw(text)
            return self

        def fetch(self):
            self.s.in_range(6, 0, 7).in_range(0, 0, 8)
            return self

    eops = '\r\n+EOPS: 0,2,"46692",7\r\n'
    cgreg = '\r\n+CGREG: 3,1,"1A2B","01C3E4F5",7,"01",0,0\r\n'
    ecsra = "\r\n+ECSRA: 2\r\n"
    c = Cell().trigger(1, 7).fetch().answer(eops).fetch().answer(cgreg).fetch().answer(ecsra, next_command=False)
    write("fuzz_cell_info", "3gpp_collection", c.fetch().s.bytes())
    c = Cell().trigger(1, 3).answer('+EOPS: 0,2,"4669212345",7').answer("+CGREG: 3,1,\"1A2B\"", next_command=False)
    write("fuzz_cell_info", "3gpp_short_answers", c.fetch().s.bytes())
    c = Cell().trigger(4, 9).answer("\r\n+EC2KCELL: 2,13,4,1,\"2C0A\",0042,7,12\r\n", next_command=False)
    write("fuzz_cell_info", "c2k_collection", c.fetch().s.bytes())
    c = Cell().trigger(5, 5).answer("+EC2KCELL: 1,2,3", next_command=False)
    write("fuzz_cell_info", "c2k_seven_fields", c.fetch().s.bytes())
    c = Cell().trigger(3, 11).ap_mac(b"0A1B2C3D4E5F\0").fetch().trigger(3, 12).ap_mac(b"0a:1b:2c", 2).fetch()
    write("fuzz_cell_info", "wifi_collections", c.s.bytes())
    c = Cell().trigger(1, 1).trigger(1, 2).answer(eops, index=0, next_command=False).answer(eops, index=0)
    c.stale(cgreg, 2).answer(cgreg, duplicate=True).answer(ecsra, next_command=False)
    write("fuzz_cell_info", "overlapping_triggers", c.fetch().s.bytes())
    c = Cell().trigger(1, 4).answer("", result=1, next_command=False).trigger(0, 4).fetch()
    write("fuzz_cell_info", "error_and_empty_trigger", c.s.bytes())


def element(eid, info):
    return bytes([eid, len(info)]) + info


SSID = element(0, b"test")
RATES = element(1, bytes([0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24]))
DS = element(3, b"\x06")
ERP = element(42, b"\x00")
HT = element(45, bytes.fromhex("ef0117ffff0000000000000000000000000000000000000000"))
VHT = element(191, bytes.fromhex("b2f98133faff0c03faff0c03"))
# Extension elements (255): HE Capabilities (35) and Operation (36), the HE
# 6 GHz Band Capabilities (59), EHT Capabilities (108) and Operation (106).
def ext(ext_id, info):
    return element(255, bytes([ext_id]) + info)


HE = ext(35, bytes.fromhex("0d0108120010" "22200e8e0003f4d001a000" "faff" "faff"))
HE_OP = ext(36, bytes.fromhex("f43f00" "1c" "fcff"))
HE_6GHZ = ext(59, bytes.fromhex("bd00"))
EHT = ext(108, bytes.fromhex("8200" "e2ffdb001800000000" "222222"))
EHT_OP = ext(106, bytes.fromhex("05" "44444444"))


def reply(freq, ies, upper=False):
    return (
        "id=0\nbssid=02:00:00:00:01:00\nfreq=%s\nbeacon_int=100\ncapabilities=0x0411\nqual=0\n"
        "noise=-92\nlevel=-45\ntsf=0000000102030405\nage=3\nie=%s\nflags=[WPA2-PSK-CCMP][ESS]\n"
        "ssid=test\nsnr=47\nest_throughput=65000\n" % (freq, ies.hex().upper() if upper else ies.hex())
    ).encode()


def wsl_parse():
    write("fuzz_wsl_parse", "11g", reply(2412, SSID + RATES + DS + ERP))
    write("fuzz_wsl_parse", "11n_24", reply(2437, SSID + RATES + DS + ERP + HT))
    write("fuzz_wsl_parse", "11ac", reply(5180, SSID + RATES + HT + VHT))
    write("fuzz_wsl_parse", "11a_upper_case", reply(5745, SSID + RATES, upper=True))
    write("fuzz_wsl_parse", "cut_element", reply(2484, SSID + HT[:10]))
    write("fuzz_wsl_parse", "11ax_24", reply(2437, SSID + RATES + DS + ERP + HT + HE + HE_OP))
    write("fuzz_wsl_parse", "11ax_6ghz", reply(6135, SSID + RATES + HE + HE_OP + HE_6GHZ))
    write("fuzz_wsl_parse", "11be", reply(5745, SSID + RATES + HT + VHT + HE + HE_OP + EHT + EHT_OP))
    write("fuzz_wsl_parse", "cut_he", reply(5180, SSID + HT + HE[:12]))
    write("fuzz_wsl_parse", "no_digits", b"freq=\nie=zz\n")
    write("fuzz_wsl_parse", "no_ie", b"id=0\nfreq=2412\nssid=test\n")
    write("fuzz_wsl_parse", "no_freq", b"id=0\nie=0004746573742d1a\n")
    write("fuzz_wsl_parse", "event_datagram", b"<3>CTRL-EVENT-SCAN-RESULTS \n")


def wsl_find_ie():
    def seed(name, eid, ies, short=False):
        write("fuzz_wsl_find_ie", name, Seed().raw(ies).u8(eid).boolean(short).bytes())

    seed("ht_after_ssid", 45, SSID + RATES + HT)
    seed("vht_last", 191, SSID + HT + VHT)
    seed("cut_before_erp", 42, SSID + HT[:5] + ERP)
    seed("zero_length", 42, element(7, b"") + ERP)
    seed("short_count", 45, HT + VHT, True)
    seed("he_after_ht", 35, SSID + HT + HE_OP + HE)
    seed("eht_after_he", 108, SSID + HE + EHT_OP + EHT)
    seed("ext_length_zero", 35, SSID + element(255, b"") + HE)
    seed("ext_cut", 108, SSID + HE + EHT[:7])


# The tty modem's framing: the bytes as a modem sends them, in chunks, with
# timeouts between them (op 0 a chunk, 2 one byte many times, 3 a timeout).
def at_lines():
    def seed(name, steps):
        s = Seed()
        for step in steps:
            if step == "timeout":
                s.in_range(3, 0, 3)
            elif isinstance(step, tuple):  # (byte, count)
                s.in_range(2, 0, 3).in_range(step[0] - 256 if step[0] > 127 else step[0], -128, 127)
                s.in_range(step[1], 0, 2 * 4096 + 10)
            else:
                data = step.encode("latin-1")
                s.in_range(0, 0, 3).in_range(len(data), 0, 600).raw(data)
        write("fuzz_at_lines", name, s.bytes())

    seed("echo_answer_ok", ["AT+CGREG?\r\r\n+CGREG: 2,1,\"1A2B\",", "\"01C3A1F0\",2,\"3F\"\r\n\r", "\nOK\r\n"])
    seed("compound_echo", ["AT+EOPS=3,2;+EOPS?\r\r\n+EOPS: 0,2,\"46692\",7\r\n\r\nOK\r\n"])
    seed("bare_line_feeds", ["+CGREG: 1,5\n\nOK\n", "\r\r\n\n+CEREG: 5\n"])
    seed("unfinished_at_timeout", ["\r\n+CGREG: 2,5", "timeout", "1\r\n\r\nOK\r\n", "\r\n+CGREG: 2,1\r\n"])
    seed("overlong_then_code", ["\r\n", (ord("Z"), 5000), "+CEREG: 5\r\n\r\n+CEREG: 1\r\n"])
    seed("exactly_4096", ["\r\n", (ord("A"), 4096), "\r\n", (ord("B"), 4097), "\n"])
    seed("nul_bytes", ["\r\n+CGREG: 2,\x001\r\n\r\nO\x00K\r\n\x00\x00\r\n"])
    seed("errors", ["\r\n+CME ERROR: 30\r\n", "\r\n+CMS ERROR: 304\r\n\r\nNO CARRIER\r\n"])


# The pairing: flags (1 echo, 2 echo on arrival, 4 hostile, 8 stray final
# result codes), then operations (0 a command with its answer, 2 a code, 3
# time passes, 4 NUL bytes on or off, 5 an overlong line in the next answer,
# 6 the next line lost, 7 stray bytes, 8 a stray final result code).  Delays
# are in tenths of the 100 ms time limit.  A registration answer's text is
# the tail of its read form, a +CREG code's the tail of its code form.
PAIRING_COMMANDS = ["AT+CGREG?", "AT+CEREG?", "AT+EOPS?", "AT+CGREG=2", "AT"]


def at_pairing():
    class Run:
        def __init__(self, echo=True, on_arrival=False, hostile=False, strays=False):
            self.s = Seed().u8((1 if echo else 0) | (2 if on_arrival else 0) | (4 if hostile else 0) |
                               (8 if strays else 0))

        def command(self, cmd, lines=(), ok=True, tenths=1):
            self.s.in_range(0, 0, 8).in_range(PAIRING_COMMANDS.index(cmd), 0, len(PAIRING_COMMANDS) - 1)
            if cmd in ("AT+CGREG?", "AT+CEREG?", "AT+EOPS?"):
                self.s.in_range(len(lines), 0, 2)
                for text in lines:
                    self.s.string(text)
            self.s.boolean(ok).in_range(tenths, 0, 40)
            return self

        def code(self, creg, text, after_ms):
            self.s.in_range(2, 0, 8).boolean(not creg).string(text).in_range(after_ms, 0, 300)
            return self

        def wait(self, ms):
            self.s.in_range(3, 0, 8).in_range(ms, 0, 300)
            return self

        def nuls(self, on):
            self.s.in_range(4, 0, 8).boolean(on)
            return self

        def overlong(self):
            self.s.in_range(5, 0, 8)
            return self

        def lose(self):
            self.s.in_range(6, 0, 8)
            return self

        def stray(self, text):
            self.s.in_range(7, 0, 8).boolean(True).string(text)
            return self

        def stray_final(self, final, ahead_of_answer):
            self.s.in_range(8, 0, 8).in_range(["OK", "ERROR", "+CME ERROR: 30"].index(final), 0, 2)
            self.s.boolean(ahead_of_answer)
            return self

        def write(self, name):
            write("fuzz_at_pairing", name, self.s.bytes())

    Run().command("AT+CGREG?", ['2,1,"1A2B","01C3A1F0",2,"3F"']).code(True, "1", 5) \
        .command("AT+CEREG?", ['2,1,"2B3C","0A1B2C3D",7']).command("AT+CGREG=2").write("in_time")
    Run().command("AT+CGREG?", ["2,1"], tenths=15).command("AT+CGREG?", ["2,5"]).wait(200) \
        .command("AT+CGREG?", ["2,1"]).write("late_answer")
    Run().command("AT+CGREG?", ["2,1"], tenths=35).command("AT+CGREG?", ["2,5"]) \
        .command("AT+CGREG?", ["2,5"]).wait(300).command("AT+CEREG?", ["2,1"]).write("two_timeouts")
    Run(echo=False).command("AT+EOPS?", ['0,2,"46692",7'], tenths=20).code(False, "2,1", 50) \
        .command("AT+EOPS?", ['0,2,"46692",7']).write("no_echo_late_with_code")
    Run(on_arrival=True).command("AT+CEREG?", ["2,5"], ok=False, tenths=12).code(True, "5", 110) \
        .command("AT").write("echo_on_arrival")
    Run().nuls(True).overlong().command("AT+CGREG?", ["2,1"]).nuls(False).command("AT+EOPS?", ["0"]) \
        .write("nul_and_overlong")
    Run(hostile=True).lose().command("AT+CGREG?", ["2,1"]).stray("\r\n+CGREG: 2,5") \
        .command("AT+CGREG?", ["2,1"]).stray("\r\nOK\r\n").command("AT").write("hostile_lost_and_stray")
    Run(echo=False, hostile=True).command("AT+CGREG?", tenths=40).lose().wait(250).lose() \
        .command("AT+CEREG?").wait(300).command("AT+CEREG?").write("hostile_never_answering")
    Run(strays=True).stray_final("OK", True).command("AT+CGREG?", ["1A2B"], tenths=5) \
        .command("AT+CGREG?", ["1A2C"]).command("AT+CEREG?", ["2B3C"]) \
        .stray_final("ERROR", True).command("AT+EOPS?", ["0,2,46692,7"], tenths=3) \
        .command("AT+CGREG?", ["1A2D"]).command("AT").stray_final("OK", False) \
        .command("AT+CGREG?", ["1A2E"]).write("strays")


def main():
    at_split()
    urc()
    main_task()
    cell_info()
    wsl_parse()
    wsl_find_ie()
    at_lines()
    at_pairing()
    return 0


if __name__ == "__main__":
    sys.exit(main())
