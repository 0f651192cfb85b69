#include "tools/demo_scenario.h"

namespace nwhost {

namespace {

// Every request the entity serves and every line it synthesises, in the
// order a device would meet them: Wi-Fi and data come up before the modem
// registers, registration is lost and regained while both stay on, Wi-Fi
// and data change while unregistered, then the report mode is raised, the
// registration read, RU re-reads it, and cell information is collected for
// each kind of access network.
constexpr std::string_view kDemo = R"(# nwmngr-host demo: the built-in scenario
# A Wi-Fi-calling operator (OP07) on a device with ePDG support.
set ro.ruv_epdg_support 1
set ro.operator.optr OP07
start

# Wi-Fi connects while mobile data is still off: nothing for the listener.
send 602 wifi=1
expect-none listener 803

# Data goes on while unregistered with Wi-Fi up: the listener hears 99.
send 806 data=1
expect listener 803 stat=-1 wifi_state=1 raw_data="+CGREG: 99"
expect host 807 data=1

# The modem searches, then registers: 98 first, then the modem's own line.
modem cgreg stat=2
expect-none listener 803
modem cgreg stat=1
expect listener 803 stat=1 wifi_state=1 raw_data="+CGREG: 98"
expect listener 803 stat=1 wifi_state=1 raw_data~="+CGREG: 1,"

# Registration lost with Wi-Fi and data on: the line, then 99.
modem cgreg stat=0
expect listener 803 stat=0 raw_data~="+CGREG: 0"
expect listener 803 stat=0 raw_data="+CGREG: 99"

# Wi-Fi drops and comes back while unregistered with data on: 98, then 99.
send 602 wifi=0
expect listener 803 stat=0 wifi_state=0 raw_data="+CGREG: 98"
send 602 wifi=1
expect listener 803 stat=0 wifi_state=1 raw_data="+CGREG: 99"

# Data off and on again while unregistered: 98, then 99.
send 806 data=0
expect listener 803 stat=0 raw_data="+CGREG: 98"
expect host 807 data=0
send 806 data=1
expect listener 803 stat=0 raw_data="+CGREG: 99"
expect host 807 data=1

# Registration regained: 98, then the modem's line.
modem cgreg stat=1
expect listener 803 stat=1 wifi_state=1 raw_data="+CGREG: 98"
expect listener 803 stat=1 raw_data~="+CGREG: 1,"

# LTE roaming while registered already: only the +CEREG line itself.
modem cereg stat=5
expect listener 803 stat=5 wifi_state=1 raw_data~="+CEREG: 5,"
expect-none listener 803

# The report mode goes to 3 for both codes.
send 801 mode=1
expect mdmngr 101 cmd="AT+CGREG=3"
expect mdmngr 101 cmd="AT+CEREG=3"
expect host 801 reply=1 result=0
expect-log EVENT_NWMNGR_SET_PS_REG_STATE_MODE, update mode = 3

# A registration read, answered in the full mode-3 form.
send 802
expect mdmngr 101 cmd="AT+CGREG?"
expect host 802 reply=1 result=1 n=3 stat=1 lac="1A2B" ci="01C3A1F0" act=2 rac="3F" wifi_state=1 data_state=1 is_wfc_support=1

# RU re-reads the registration; the report mode is restored to 3.
send 610
expect mdmngr 101 cmd="AT+CGREG?"
expect mdmngr 101 cmd="AT+CGREG?"
expect mdmngr 101 cmd="AT+CGREG=3"
expect ru 611 result=0 response~="+CGREG: 3,1"

# Cell information for 3GPP: operator, registration, radio.
send 808 rat=1 serial=1
expect mdmngr 101 cmd="AT+EOPS=3,2;+EOPS?"
expect mdmngr 101 cmd="AT+CGREG=3;+CGREG?"
expect mdmngr 101 cmd="AT+ECSRA=3"
wait idle
send 809
expect host 810 status=0 rat_type=3 serrial_no=1 plmn="46692" lac="1A2B" ci="01C3A1F0"

# Cell information for C2K.
send 808 rat=3 serial=2
expect mdmngr 101 cmd="AT+EC2KCELL?"
wait idle
send 809
expect host 810 status=0 rat_type=11 serrial_no=2 c2k_field1="13824" c2k_field2="65535" c2k_field6="123" c2k_field7="283"

# Cell information for Wi-Fi: EPDGA names the access point, the
# supplicant tells its generation (5 GHz with VHT: 802.11ac).
send 808 rat=2 serial=3
expect epdga 705
expect cellinfo 706 ap_mac="00A0C6112233"
wait idle
send 809
expect host 810 status=0 rat_type=10 serrial_no=3 ap_mac="00A0C6112233"
)";

} // namespace

std::string_view demo_scenario_text() {
    return kDemo;
}

} // namespace nwhost
