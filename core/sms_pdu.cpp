/*
 * SMS PDU codec: hexadecimal text, 7-bit packing, UCS2, semi-octets, SMS-SUBMIT and SMS-DELIVER units.
 */
#include "sms_pdu.h"
