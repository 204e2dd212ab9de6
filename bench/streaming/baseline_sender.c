/* The streaming benchmark's baseline: the least a TLS sender can do to put the same framed bytes
 * on the wire at the same rate. A blocking socket, the same OpenSSL, SSL_write of each frame
 * (4-byte big-endian length and payload) through a 256 KiB buffer BIO that is flushed once per
 * frame, and frames paced from the moment of sending. No pinning, no control messages, nothing
 * read: whatever the probe spends beyond this is what its own loop costs.
 *
 *   baseline_sender PORT FRAME_BYTES FPS SECONDS
 *
 * Prints "Connected" on stderr once the handshake is done (the benchmark counts CPU from there),
 * then streams and ends with close_notify. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static double now_seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static int die(const char* what) {
  fprintf(stderr, "baseline_sender: %s\n", what);
  ERR_print_errors_fp(stderr);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: baseline_sender PORT FRAME_BYTES FPS SECONDS\n");
    return 2;
  }
  const int port = atoi(argv[1]);
  const size_t size = (size_t)strtoul(argv[2], NULL, 10);
  const double interval = 1.0 / atof(argv[3]);
  const double seconds = atof(argv[4]);
  if (port <= 0 || size < 5 || interval <= 0 || seconds <= 0) return die("bad arguments");

  unsigned char* frame = malloc(4 + size);
  if (frame == NULL) return die("out of memory");
  frame[0] = (unsigned char)(size >> 24);
  frame[1] = (unsigned char)(size >> 16);
  frame[2] = (unsigned char)(size >> 8);
  frame[3] = (unsigned char)size;
  memcpy(frame + 4, "\x00\x00\x00\x01\x65", 5);
  if (RAND_bytes(frame + 9, (int)(size - 5)) != 1) return die("RAND_bytes failed");

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in to = {0};
  to.sin_family = AF_INET;
  to.sin_port = htons((uint16_t)port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, (struct sockaddr*)&to, sizeof to) != 0) return die("connect failed");
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == NULL) return die("SSL_CTX_new failed");
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, NULL);
  SSL* ssl = SSL_new(ctx);
  BIO* socket_bio = BIO_new_socket(fd, BIO_NOCLOSE);
  BIO* buffered = BIO_new(BIO_f_buffer());
  if (ssl == NULL || socket_bio == NULL || buffered == NULL) return die("could not make the BIOs");
  if (BIO_set_write_buffer_size(buffered, 256 * 1024) != 1) return die("BIO buffer size");
  BIO_push(buffered, socket_bio);
  SSL_set_bio(ssl, buffered, buffered);
  SSL_set_tlsext_host_name(ssl, "dravilen.local");
  if (SSL_connect(ssl) != 1) return die("handshake failed");
  fprintf(stderr, "Connected\n");
  fflush(stderr);

  const double start = now_seconds();
  double next = start;
  unsigned long frames = 0;
  while (now_seconds() - start < seconds) {
    double t = now_seconds();
    if (t < next) {
      double wait = next - t;
      struct timespec ts = {(time_t)wait, (long)((wait - (double)(time_t)wait) * 1e9)};
      nanosleep(&ts, NULL);
      continue;
    }
    next = t + interval;
    if (SSL_write(ssl, frame, (int)(4 + size)) != (int)(4 + size)) return die("SSL_write failed");
    if (BIO_flush(buffered) != 1) return die("flush failed");
    ++frames;
  }
  SSL_shutdown(ssl);
  BIO_flush(buffered);
  fprintf(stderr, "FRAMES %lu\n", frames);
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  close(fd);
  free(frame);
  return 0;
}
