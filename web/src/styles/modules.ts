// The component modules' class maps, one per feature module. Their class names are
// module + "-" + local name (radar-row, setup-progress), set in vite.config.ts.
export { default as awayDetection } from './awayDetection.module.css';
export { default as autoCycle } from './autoCycle.module.css';
export { default as checklist } from './checklist.module.css';
export { default as commandPalette } from './commandPalette.module.css';
export { default as exportHistory } from './exportHistory.module.css';
export { default as extraCountdowns } from './extraCountdowns.module.css';
export { default as focusShortcuts } from './focusShortcuts.module.css';
export { default as insights } from './insights.module.css';
export { default as radar } from './radar.module.css';
export { default as roomBeforeEvent } from './roomBeforeEvent.module.css';
export { default as setup } from './setup.module.css';
export { default as spaces } from './spaces.module.css';
export { default as squareGrid } from './squareGrid.module.css';
