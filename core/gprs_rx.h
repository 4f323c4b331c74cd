/*
 * GPRS receive store: every "+IPD," frame the scanner takes, whole and in the order it came,
 * kept until the window takes it, so that no frame is lost between two looks of the window
 * and none is cut to the size of gprs_rx_data.
 *
 * The frames stand in one ring of GPRS_RX_STORE_SIZE bytes, each as a two-byte length (low
 * byte first) and its data. A frame that does not fit makes room by dropping the oldest frames
 * whole; their data bytes are counted, and the count is handed out in front of the first frame
 * taken after them, where they stood. The store has no lock of its own (the core's lock guards
 * it as the rest of the core's state) and the engine's reset leaves it alone: a timeout or a
 * closed port throws away nothing that has arrived.
 */
#ifndef GPRS_RX_H
#define GPRS_RX_H

#include <stdint.h>

/* More than a second of frames at 115200 baud: a frame's two length bytes here are fewer than
   its "+IPD,n:" header on the line. */
#define GPRS_RX_STORE_SIZE 16384
#define GPRS_RX_FRAME_MAX 2048 /* the longest frame the scanner takes (AT_IPD_DATA_MAX) */
#define GPRS_RX_HEAD_SIZE 2    /* a frame's length in front of its data */

extern uint8_t gprs_rx_store[GPRS_RX_STORE_SIZE];
extern uint32_t gprs_rx_first; /* offset of the oldest frame's length */
extern uint32_t gprs_rx_used;  /* bytes of the ring in use, lengths included */
extern uint32_t gprs_rx_lost;  /* data bytes dropped in front of the oldest frame */

/* Empties the store and its lost count. */
void gprs_rx_clear(void);
/* Stores a frame of len bytes, dropping the oldest whole frames when it does not fit. A frame
   longer than GPRS_RX_FRAME_MAX is not stored: its bytes are counted as lost. */
void gprs_rx_put(const uint8_t *data, uint32_t len);
/* Takes the oldest frame into dst, which holds size bytes; a longer frame is cut to size. *lost
   gets the data bytes dropped in front of it since the last take (0 when none). Result the
   frame's length as taken, or -1 when no frame is stored. */
int32_t gprs_rx_take(uint8_t *dst, uint32_t size, uint32_t *lost);

#endif
