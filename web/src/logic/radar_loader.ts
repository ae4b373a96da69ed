// One view's or card's reading of the radar: its last answer, its failure text and whether a
// request runs. Only the latest request's answer counts; once stopped, nothing pending lands.

import type { RadarClient, RadarItems } from './radar_records';
import { radarFailureText } from './views/radar_view';

export interface RadarLoaderState {
  /** The last answer accepted; kept while a new request runs, so the list stays on screen. */
  data: RadarItems | null;
  /** Empty when there is none. */
  error: string;
  loading: boolean;
}

export class RadarLoader {
  private readonly client: RadarClient;
  private readonly onChange: (state: RadarLoaderState) => void;
  private latest = 0;
  private key: string | null = null;
  private unsubscribe: (() => void) | null = null;
  private stopped = false;
  state: RadarLoaderState = { data: null, error: '', loading: true };

  constructor(client: RadarClient, onChange: (state: RadarLoaderState) => void) {
    this.client = client;
    this.onChange = onChange;
  }

  /** Subscribes to the shell's radar event; each one reads again from the cache. */
  start(): void {
    this.client.subscribe(() => this.refresh(false)).then(
      (unsubscribe) => {
        if (this.stopped) unsubscribe();
        else this.unsubscribe = unsubscribe;
      },
      () => {},
    );
  }

  /** Reads again when the settings' key changed (and at the first call). */
  follow(key: string): void {
    if (key === this.key) return;
    this.key = key;
    this.refresh(false);
  }

  refresh(force: boolean): void {
    if (this.stopped) return;
    const request = ++this.latest;
    this.set({ loading: true });
    this.client.items(force).then(
      (answer) => {
        if (request !== this.latest) return;
        this.set({ data: answer, error: answer.error ?? '', loading: false });
      },
      (reason: unknown) => {
        if (request !== this.latest) return;
        this.set({ error: radarFailureText(reason), loading: false });
      },
    );
  }

  /** Asks for access; a failure shows until the forced read that follows in every case. */
  requestAccess(): Promise<void> {
    return this.client.requestAccess().then(
      () => this.refresh(true),
      (reason: unknown) => {
        if (!this.stopped) this.set({ error: radarFailureText(reason) });
        this.refresh(true);
      },
    );
  }

  stop(): void {
    this.stopped = true;
    this.latest = -1;
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  private set(change: Partial<RadarLoaderState>): void {
    this.state = { ...this.state, ...change };
    this.onChange(this.state);
  }
}
