/* A peer's address as the transport, the protocol's records and the game and connection modules
 * pass it, in C so that modules built apart read the same 16 bytes. */
#ifndef KS_NETWORK_ADDRESS_H
#define KS_NETWORK_ADDRESS_H

#include <stddef.h>
#include <stdint.h>

/* Built from zeros, compared as 16 raw bytes. */
typedef struct network_address {
  uint32_t address;         /* IPv4 address in network byte order; a DirectPlay peer's player id */
  uint8_t reserved0[2];     /* zero */
  uint16_t port;            /* UDP port in host byte order */
  uint8_t reserved1[4];     /* zero */
  uint32_t connection_type; /* CONNECTION_IP, CONNECTION_DIRECTPLAY; 0 from nw_GetMyAddress */
} network_address;

#ifdef __cplusplus
static_assert(sizeof(network_address) == 16 && offsetof(network_address, port) == 6 &&
                  offsetof(network_address, connection_type) == 12,
              "the address is 16 bytes, port at 6, type at 12");
#else
_Static_assert(sizeof(network_address) == 16 && offsetof(network_address, port) == 6 &&
                   offsetof(network_address, connection_type) == 12,
               "the address is 16 bytes, port at 6, type at 12");
#endif

#endif
