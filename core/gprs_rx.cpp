/*
 * GPRS receive store: a ring of length-prefixed frames.
 */
#include "gprs_rx.h"

#include <string.h>

#include "at_scan.h"

static_assert(GPRS_RX_FRAME_MAX == AT_IPD_DATA_MAX,
              "the store takes every frame the scanner takes");
static_assert(AT_IPD_HEAD_MAX + AT_IPD_DATA_MAX < AT_RX_BUF_SIZE,
              "the scanner keeps a frame until whole in the receive buffer");
// The drop loop in gprs_rx_put ends because even the longest frame fits once every older frame is
// gone.
static_assert(GPRS_RX_HEAD_SIZE + GPRS_RX_FRAME_MAX <= GPRS_RX_STORE_SIZE,
              "the longest frame fits the empty store");

uint8_t gprs_rx_store[GPRS_RX_STORE_SIZE];
uint32_t gprs_rx_first;
uint32_t gprs_rx_used;
uint32_t gprs_rx_lost;

void gprs_rx_clear(void)
{
    gprs_rx_first = 0;
    gprs_rx_used = 0;
    gprs_rx_lost = 0;
}

/* n bytes in or out of the ring from offset at on, wrapping at its end. */
static void ring_write(uint32_t at, const uint8_t *src, uint32_t n)
{
    // Part is the room up to the ring's end and the rest goes from offset 0; at 16383 with n 2,
    // one byte goes at the end and one at the start.
    uint32_t part = GPRS_RX_STORE_SIZE - at;
    if (part > n)
        part = n;
    memcpy(gprs_rx_store + at, src, part);
    memcpy(gprs_rx_store, src + part, n - part);
}

static void ring_read(uint32_t at, uint8_t *dst, uint32_t n)
{
    uint32_t part = GPRS_RX_STORE_SIZE - at;
    if (part > n)
        part = n;
    memcpy(dst, gprs_rx_store + at, part);
    memcpy(dst + part, gprs_rx_store, n - part);
}

static uint32_t ring_at(uint32_t at, uint32_t ahead)
{
    return (at + ahead) % GPRS_RX_STORE_SIZE;
}

static void lost_add(uint32_t n)
{
    // Saturates at UINT32_MAX instead of wrapping to a small count.
    gprs_rx_lost = n > UINT32_MAX - gprs_rx_lost ? UINT32_MAX : gprs_rx_lost + n;
}

/* The oldest frame's data length; the store holds at least one frame. */
static uint32_t first_len(void)
{
    uint8_t head[GPRS_RX_HEAD_SIZE];
    ring_read(gprs_rx_first, head, GPRS_RX_HEAD_SIZE);
    return (uint32_t)head[0] | (uint32_t)head[1] << 8;
}

static void drop_first(void)
{
    uint32_t n = GPRS_RX_HEAD_SIZE + first_len();
    gprs_rx_first = ring_at(gprs_rx_first, n);
    gprs_rx_used -= n;
}

void gprs_rx_put(const uint8_t *data, uint32_t len)
{
    // Null data with a length is counted as lost rather than read.
    if (len > GPRS_RX_FRAME_MAX || (data == nullptr && len > 0)) {
        lost_add(len);
        return;
    }
    uint32_t need = GPRS_RX_HEAD_SIZE + len;
    // Each pass drops one whole oldest frame and counts its data bytes as lost; with 16380 bytes
    // used and need 10, frames go until 10 bytes are free.
    while (gprs_rx_used + need > GPRS_RX_STORE_SIZE) {
        lost_add(first_len());
        drop_first();
    }
    // The new frame goes right behind the newest, used bytes past the oldest, wrapped.
    uint32_t at = ring_at(gprs_rx_first, gprs_rx_used);
    const uint8_t head[GPRS_RX_HEAD_SIZE] = {(uint8_t)(len & 0xFF), (uint8_t)(len >> 8)};
    ring_write(at, head, GPRS_RX_HEAD_SIZE);
    if (len > 0)
        ring_write(ring_at(at, GPRS_RX_HEAD_SIZE), data, len);
    gprs_rx_used += need;
}

int32_t gprs_rx_take(uint8_t *dst, uint32_t size, uint32_t *lost)
{
    *lost = gprs_rx_lost;
    gprs_rx_lost = 0;
    if (gprs_rx_used == 0)
        return -1;
    uint32_t len = first_len();
    uint32_t n = len < size ? len : size;
    if (n > 0)
        ring_read(ring_at(gprs_rx_first, GPRS_RX_HEAD_SIZE), dst, n);
    // The whole frame leaves the ring, including any bytes cut off by size.
    drop_first();
    return (int32_t)n;
}
