// SPDX-License-Identifier: Apache-2.0

// Ties the HUD page's state dot and level bars to its state colour, keeps the panel to the bar's width while
// the native display is neither hovered nor showing a card, and pulses the dot while listening.
(function () {
  var style = document.createElement('style');
  style.textContent = [
    '.k { background: var(--state) !important; box-shadow: 0 0 6px var(--state); }',
    '.eq span { background: var(--state) !important; }',
    'body.native:not(.hover):not(.cardopen) .panel {',
    '  width: var(--barw) !important; max-width: var(--barw) !important;',
    '  max-height: var(--slimh); overflow: hidden; min-width: 0;',
    '}',
    'body.native:not(.hover):not(.cardopen) { --panelw: var(--barw); }',
    'body.native .k, body.native .state, body.native .eq, body.native .pin { opacity: 1 !important; }',
    'body[data-state="listening"] .k { animation: zorvik-pulse 1.1s ease-in-out infinite; }',
    '@keyframes zorvik-pulse { 0%, 100% { transform: scale(1); opacity: 1; } 50% { transform: scale(1.35); opacity: 0.6; } }'
  ].join('\n');
  (document.head || document.documentElement).appendChild(style);
})();
