#pragma once

#include "client/ui_lib/acc_server.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _AtkObject AtkObject;
typedef struct _GtkWidget GtkWidget;

// The ATK side of accessible objects: one AtkObject per object, made when a
// screen reader first reaches it and kept with it. Roles, states, names,
// children, extents, the access key as a key binding and a progress value
// come from the object; what the object cannot answer any more (its element
// is gone) reads as defunct.
AtkObject* AccessiblePeerOf(AccServer& object);
// The peer as a window's answer to a request for its object.
std::intptr_t AccessiblePeerHandle(AccServer& object);
// Tells a peer (when one was made) that its object was shown, hidden,
// focused or renamed.
void NotifyAccessiblePeer(AccServer& object, std::uint32_t event);
// Tells a peer (when one was made) which children it lost and gained since it had `before`.
void NotifyChildrenChanged(AccServer& object, const std::vector<platform::htmlkit::Element>& before);
// The toolkit's accessible of the window holding the canvas, as the root's
// standard object. A window without a title is named by its page's caption.
std::shared_ptr<StandardAccessible> WindowStandardAccessible(GtkWidget* canvas, std::function<std::wstring()> caption);
