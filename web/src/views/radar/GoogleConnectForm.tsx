// Signs Google Calendar and Google Tasks in or out. Shown once the shell says Google is
// supported; the sign-in itself runs in the user's browser and may take minutes.

import { useEffect, useId, useState } from 'preact/hooks';

import { pageRadar } from '../../backend/page';
import { pagePlatform } from '../../backend/platform';
import type { GoogleStatus, RadarClient } from '../../logic/radar_records';
import {
  GOOGLE_TEXTS, clientIdMarked, connectedText, radarFailureText, signInHint,
} from '../../logic/views/radar_view';
import { radar as styles } from '../../styles/modules';

export interface GoogleConnectFormProps {
  disabled: boolean;
  client?: RadarClient;
}

type Action = 'connect' | 'disconnect' | null;

export function GoogleConnectForm({ disabled, client = pageRadar() }: GoogleConnectFormProps) {
  const [status, setStatus] = useState<GoogleStatus | null>(null);
  const [clientId, setClientId] = useState('');
  const [secret, setSecret] = useState('');
  const [action, setAction] = useState<Action>(null);
  const [problem, setProblem] = useState('');
  const idField = useId();
  const secretField = useId();
  const hintId = useId();

  useEffect(() => {
    let live = true;
    client.googleStatus().then(
      (answer) => {
        if (live) setStatus(answer);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [client]);

  if (status === null || !status.supported) return null;

  const run = (which: 'connect' | 'disconnect') => {
    setProblem('');
    setAction(which);
    const call = which === 'connect' ? client.googleConnect(clientId.trim(), secret.trim()) : client.googleDisconnect();
    call.then(
      (answer) => {
        setStatus(answer);
        if (answer.connected) setSecret('');
        setAction(null);
      },
      (reason: unknown) => {
        setProblem(radarFailureText(reason));
        setAction(null);
      },
    );
  };

  const marked = clientIdMarked(clientId);
  const locked = disabled || action !== null;
  const platform = pagePlatform();

  return (
    <fieldset class={styles.google}>
      <legend>{GOOGLE_TEXTS.legend}</legend>
      {status.connected ? (
        <div class={styles.googleRow}>
          <p>
            Connected as <strong>{status.account}</strong>. {connectedText(platform)}
            {!status.tasks && GOOGLE_TEXTS.noTasks}
          </p>
          <button
            type="button"
            disabled={locked}
            onClick={() => {
              if (window.confirm(GOOGLE_TEXTS.confirm)) run('disconnect');
            }}
          >
            {action === 'disconnect' ? GOOGLE_TEXTS.disconnecting : GOOGLE_TEXTS.disconnect}
          </button>
        </div>
      ) : (
        <form
          class={styles.googleForm}
          onSubmit={(event) => {
            event.preventDefault();
            run('connect');
          }}
        >
          <p class={styles.hint}>{signInHint(platform)}</p>
          <details class={styles.howto}>
            <summary>{GOOGLE_TEXTS.howto}</summary>
            <ol>
              {GOOGLE_TEXTS.steps.map((step) => (
                <li key={step}>{step}</li>
              ))}
            </ol>
          </details>
          <div class="field">
            <label for={idField}>{GOOGLE_TEXTS.clientId}</label>
            <input
              id={idField}
              type="text"
              spellcheck={false}
              autocomplete="off"
              placeholder={GOOGLE_TEXTS.placeholder}
              value={clientId}
              disabled={locked}
              aria-invalid={marked ? 'true' : undefined}
              aria-describedby={marked ? hintId : undefined}
              onInput={(event) => setClientId((event.currentTarget as HTMLInputElement).value)}
            />
            {marked && (
              <small id={hintId} class={styles.hint}>
                {GOOGLE_TEXTS.invalidHint}
              </small>
            )}
          </div>
          <div class="field">
            <label for={secretField}>{GOOGLE_TEXTS.clientSecret}</label>
            <input
              id={secretField}
              type="password"
              autocomplete="off"
              value={secret}
              disabled={locked}
              onInput={(event) => setSecret((event.currentTarget as HTMLInputElement).value)}
            />
          </div>
          <div class="button-row">
            <button
              type="submit"
              class="primary"
              disabled={locked || clientId.trim() === '' || secret.trim() === '' || marked}
            >
              {action === 'connect' ? GOOGLE_TEXTS.connecting : GOOGLE_TEXTS.connect}
            </button>
          </div>
        </form>
      )}
      {problem !== '' && (
        <p class={styles.problem} role="alert">
          {problem}
        </p>
      )}
    </fieldset>
  );
}
