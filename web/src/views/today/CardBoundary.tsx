// Keeps one dashboard card's failure inside that card: a computation that refuses its data
// shows its sentence there as an alert, and every other card keeps working.

import { Component, type ComponentChildren } from 'preact';

import { failureText } from '../../logic/failure_text';

export interface CardBoundaryProps {
  /** A new value (a new snapshot) tries the card again; the clock's ticks do not. */
  resetKey: unknown;
  children?: ComponentChildren;
}

interface CardBoundaryState {
  failure: string | null;
  /** The reset key the failure happened with. */
  failedWith: unknown;
}

export class CardBoundary extends Component<CardBoundaryProps, CardBoundaryState> {
  override state: CardBoundaryState = { failure: null, failedWith: undefined };

  override componentDidCatch(reason: unknown): void {
    this.setState({ failure: failureText(reason), failedWith: this.props.resetKey });
  }

  override render() {
    const { failure, failedWith } = this.state;
    if (failure !== null && failedWith === this.props.resetKey) {
      return (
        <section class="section card-failure">
          <p class="form-error" role="alert">
            {failure}
          </p>
        </section>
      );
    }
    return this.props.children;
  }
}
