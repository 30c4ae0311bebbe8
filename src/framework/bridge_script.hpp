// The script injected into every page before its own: the link-click rule that hands external
// links to the desktop instead of following them inside the web view.
#pragma once

namespace halvix::framework {

inline constexpr const char* bridge_script = R"JS(
(() => {
  const external = /^(https?|mailto|tel):/i;
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest('a') : null;
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    if (!external.test(link.href)) return;
    event.preventDefault();
    window.webkit.messageHandlers.halvix
      .postMessage({ cmd: 'plugin:opener|open_url', args: { url: link.href } })
      .then((reply) => {
        const answer = JSON.parse(reply);
        if (!answer.ok) console.error('OPENER | Link |', answer.error);
      });
  });
})();
)JS";

} // namespace halvix::framework
