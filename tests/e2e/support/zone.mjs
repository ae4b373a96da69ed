// The local time zone of the end-to-end runs on the real binary, for Orvane and the browser
// alike. ORVANE_E2E_ZONE picks another, to try those flows at another hour of the day.
export const ZONE = process.env.ORVANE_E2E_ZONE || 'Europe/Berlin';

// Flows on a pinned clock give their instants in this zone, whatever ZONE is.
export const PINNED_ZONE = 'Europe/Berlin';
