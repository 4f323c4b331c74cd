/*
 * SMS PDU codec: hexadecimal text, 7-bit packing, UCS2, semi-octets, SMS-SUBMIT and SMS-DELIVER units.
 */
#ifndef SMS_PDU_H
#define SMS_PDU_H

#include "at_core.h"

#endif
