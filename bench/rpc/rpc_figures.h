#pragma once

namespace bench {

// A figure's median and 99th percentile, in microseconds.
struct Spread {
  double p50 = 0;
  double p99 = 0;
};

// What one configuration measured; each call's figure with its raw baseline
// of the same bytes, taken in the same process right after it. Plain data:
// it travels through a pipe from the process that measured it.
struct RpcFigures {
  Spread status;
  Spread status_raw;
  Spread count;
  Spread count_raw;
  Spread list;
  Spread list_raw;
  Spread notice;     // an engine change until the listening client has it
  Spread set_state;  // how long SetState holds the engine's thread
};

// Measures in this process (its CPUs already chosen): an engine whose list
// holds `servers` entries behind the command server, a client session, and a
// client that listens for notifications. `rounds` calls of each kind (the
// list a tenth as many when it is long).
RpcFigures MeasureRpc(int servers, int rounds);

}  // namespace bench
