// A sequencer that opens, has no other clients and never delivers an event.
// Preloaded into Qtractor where /dev/snd is missing, so its engine starts on
// JACK alone. Info structs are left to the real libasound: only calls that
// take a sequencer handle are answered here.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>

typedef struct StandIn {
    int readFd, writeFd;
    int nextPort, nextQueue;
} StandIn;

static StandIn seq = {-1, -1, 0, 0};

int snd_seq_open(void** handle, const char* name, int streams, int mode) {
    (void)name, (void)streams, (void)mode;
    if (seq.readFd < 0) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return -errno;
        seq.readFd = fds[0], seq.writeFd = fds[1];
    }
    *handle = &seq;
    return 0;
}

int snd_seq_close(void* h) {
    return (void)h, 0;
}
int snd_seq_client_id(void* h) {
    return (void)h, 128;
}
int snd_seq_set_client_name(void* h, const char* n) {
    return (void)h, (void)n, 0;
}

int snd_seq_create_simple_port(void* h, const char* n, unsigned caps, unsigned type) {
    (void)h, (void)n, (void)caps, (void)type;
    return seq.nextPort++;
}
int snd_seq_delete_simple_port(void* h, int port) {
    return (void)h, (void)port, 0;
}
int snd_seq_get_port_info(void* h, int port, void* info) {
    return (void)h, (void)port, (void)info, 0;
}
int snd_seq_set_port_info(void* h, int port, void* info) {
    return (void)h, (void)port, (void)info, 0;
}
int snd_seq_get_any_client_info(void* h, int c, void* info) {
    return (void)h, (void)c, (void)info, -ENOENT;
}
int snd_seq_get_any_port_info(void* h, int c, int p, void* info) {
    return (void)h, (void)c, (void)p, (void)info, -ENOENT;
}
int snd_seq_query_next_client(void* h, void* info) {
    return (void)h, (void)info, -ENOENT;
}
int snd_seq_query_next_port(void* h, void* info) {
    return (void)h, (void)info, -ENOENT;
}
int snd_seq_query_port_subscribers(void* h, void* q) {
    return (void)h, (void)q, -ENOENT;
}
int snd_seq_subscribe_port(void* h, void* s) {
    return (void)h, (void)s, 0;
}
int snd_seq_unsubscribe_port(void* h, void* s) {
    return (void)h, (void)s, 0;
}

int snd_seq_alloc_queue(void* h) {
    return (void)h, seq.nextQueue++;
}
int snd_seq_free_queue(void* h, int q) {
    return (void)h, (void)q, 0;
}
int snd_seq_control_queue(void* h, int q, int type, int value, void* ev) {
    return (void)h, (void)q, (void)type, (void)value, (void)ev, 0;
}
// From the real libasound, to hand back a cleared struct: a stopped queue.
size_t snd_seq_queue_status_sizeof(void);
size_t snd_seq_queue_tempo_sizeof(void);

int snd_seq_get_queue_status(void* h, int q, void* status) {
    (void)h, (void)q;
    memset(status, 0, snd_seq_queue_status_sizeof());
    return 0;
}
int snd_seq_get_queue_tempo(void* h, int q, void* tempo) {
    (void)h, (void)q;
    memset(tempo, 0, snd_seq_queue_tempo_sizeof());
    return 0;
}
int snd_seq_set_queue_tempo(void* h, int q, void* tempo) {
    return (void)h, (void)q, (void)tempo, 0;
}
int snd_seq_set_queue_timer(void* h, int q, void* timer) {
    return (void)h, (void)q, (void)timer, 0;
}

// Events sent go nowhere; none ever arrive.
int snd_seq_event_output(void* h, void* ev) {
    return (void)h, (void)ev, 0;
}
int snd_seq_event_output_direct(void* h, void* ev) {
    return (void)h, (void)ev, 0;
}
int snd_seq_drain_output(void* h) {
    return (void)h, 0;
}
int snd_seq_drop_output(void* h) {
    return (void)h, 0;
}
int snd_seq_drop_input(void* h) {
    return (void)h, 0;
}
int snd_seq_remove_events(void* h, void* r) {
    return (void)h, (void)r, 0;
}
int snd_seq_event_input(void* h, void** ev) {
    (void)h;
    *ev = NULL;
    return -EAGAIN;
}
int snd_seq_event_input_pending(void* h, int fetch) {
    return (void)h, (void)fetch, 0;
}

int snd_seq_poll_descriptors_count(void* h, short events) {
    return (void)h, (void)events, 1;
}
int snd_seq_poll_descriptors(void* h, struct pollfd* pfds, unsigned space, short events) {
    (void)h;
    if (space < 1)
        return 0;
    pfds[0].fd = seq.readFd;
    pfds[0].events = events;
    pfds[0].revents = 0;
    return 1;
}
