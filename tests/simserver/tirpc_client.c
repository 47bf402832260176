// An independent VXI-11 client on Debian's libtirpc: clnt_create finds the
// gateway's core channel through the portmapper (libtirpc asks it over
// UDP), then a link to the oscilloscope, "ID?" written and its reply read.
// Prints the reply; exit status 1 when anything fails.
#include <rpc/rpc.h>

#include <stdio.h>

#define CORE_PROGRAM 0x0607AF

// The XDR routines below fix the order on the wire, so a field added here is not sent until its
// routine names it too.
typedef struct {
  int client_id;
  bool_t lock_device;
  u_int lock_timeout;
  char* device;
} CreateLinkParms;
typedef struct {
  int error, lid;
  u_int abort_port, max_recv_size;
} CreateLinkResp;
typedef struct {
  int lid;
  u_int io_timeout, lock_timeout;
  int flags;
  u_int length;
  char* data;
} WriteParms;
typedef struct {
  int error;
  u_int size;
} WriteResp;
typedef struct {
  int lid;
  u_int request_size, io_timeout, lock_timeout;
  int flags;
  int term_char;
} ReadParms;
typedef struct {
  int error, reason;
  u_int length;
  char* data;
} ReadResp;

// The && chain stops at the first field that fails, and libtirpc then reports the call as failed.
// A device name over 256 characters fails here.
static bool_t EncodeCreateLink(XDR* x, void* p) {
  CreateLinkParms* a = p;
  return xdr_int(x, &a->client_id) && xdr_bool(x, &a->lock_device) && xdr_u_int(x, &a->lock_timeout) &&
         xdr_string(x, &a->device, 256);
}
static bool_t DecodeCreateLink(XDR* x, void* p) {
  CreateLinkResp* r = p;
  return xdr_int(x, &r->error) && xdr_int(x, &r->lid) && xdr_u_int(x, &r->abort_port) &&
         xdr_u_int(x, &r->max_recv_size);
}
// xdr_bytes sends the length before the data, so the text needs no terminating null.
static bool_t EncodeWrite(XDR* x, void* p) {
  WriteParms* a = p;
  return xdr_int(x, &a->lid) && xdr_u_int(x, &a->io_timeout) && xdr_u_int(x, &a->lock_timeout) &&
         xdr_int(x, &a->flags) && xdr_bytes(x, &a->data, &a->length, 65536);
}
static bool_t DecodeWrite(XDR* x, void* p) {
  WriteResp* r = p;
  return xdr_int(x, &r->error) && xdr_u_int(x, &r->size);
}
static bool_t EncodeRead(XDR* x, void* p) {
  ReadParms* a = p;
  return xdr_int(x, &a->lid) && xdr_u_int(x, &a->request_size) && xdr_u_int(x, &a->io_timeout) &&
         xdr_u_int(x, &a->lock_timeout) && xdr_int(x, &a->flags) && xdr_int(x, &a->term_char);
}
// With r->data null, xdr_bytes allocates the buffer itself; a reply over 65536 bytes fails to
// decode.
static bool_t DecodeRead(XDR* x, void* p) {
  ReadResp* r = p;
  return xdr_int(x, &r->error) && xdr_int(x, &r->reason) && xdr_bytes(x, &r->data, &r->length, 65536);
}

int main(int argc, char** argv) {
  const char* host = argc > 1 ? argv[1] : "127.0.0.1";
  CLIENT* client = clnt_create(host, CORE_PROGRAM, 1, "tcp");
  if (!client) {
    printf("clnt_create: %s\n", clnt_spcreateerror(host));
    return 1;
  }
  // Five seconds outlasts the 2000 ms I/O timeouts below, so a device timeout can come back as an
  // error in the reply before the RPC call gives up.
  struct timeval limit = {5, 0};
  char device[] = "gpib0,1";
  CreateLinkParms link = {1, 0, 0, device};
  CreateLinkResp made = {0};
  // RPC_SUCCESS only says that a reply arrived and decoded; the gateway's own refusal is in
  // made.error, so both are checked.
  if (clnt_call(client, 10, (xdrproc_t)EncodeCreateLink, &link, (xdrproc_t)DecodeCreateLink, &made, limit) != RPC_SUCCESS || made.error) {
    printf("create_link failed\n");
    return 1;
  }
  char query[] = "ID?";
  // Length 3 leaves out the null of "ID?"; flag 0x08 marks the end of the message in VXI-11.
  WriteParms write = {made.lid, 2000, 0, 0x08, 3, query};
  WriteResp written = {0};
  if (clnt_call(client, 11, (xdrproc_t)EncodeWrite, &write, (xdrproc_t)DecodeWrite, &written, limit) != RPC_SUCCESS || written.error) {
    printf("device_write failed\n");
    return 1;
  }
  ReadParms read = {made.lid, 255, 2000, 0, 0, 0};
  // Zeroing leaves data null, which DecodeRead needs in order to allocate.
  ReadResp answer = {0};
  if (clnt_call(client, 12, (xdrproc_t)EncodeRead, &read, (xdrproc_t)DecodeRead, &answer, limit) != RPC_SUCCESS || answer.error) {
    printf("device_read failed\n");
    return 1;
  }
  // The precision bounds the print, as the reply has no terminating null.
  printf("%.*s", (int)answer.length, answer.data);
  // Runs DecodeRead again in freeing mode to release answer.data, so it must follow the print.
  clnt_freeres(client, (xdrproc_t)DecodeRead, &answer);
  clnt_destroy(client);
  return 0;
}
