// The library's own notification thread: notifications raised through the
// test-control API reach the client's callbacks from it, as from a vendor
// library's event thread.
#pragma once

namespace saistub::detail {

// Started by sai_api_initialize; stopped (pending work dropped) by
// sai_api_uninitialize.
void startNotifier();
void stopNotifier();

}  // namespace saistub::detail
