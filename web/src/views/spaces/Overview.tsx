// The Overview: every space side by side (totals, one card per space), then the forms that
// create a space and rename or recolour the main one. Every change is one save_spaces.

import { useEffect, useId, useMemo, useRef, useState } from 'preact/hooks';

import { pagePlatform } from '../../backend/platform';
import {
  cardTexts, clockDuration, MAX_SPACES, mainSpaceChanged, mainSpaceSaved, newSpaceNote, openTarget, overviewCards,
  overviewTotals, OVERVIEW_TEXTS, planNewSpace, spaceCount, SPACE_NAME_MAX, type CardResult, type SpaceCard,
} from '../../logic/views/overview';
import type { Snapshot } from '../../logic/model';
import { SPACE_VIEW_PREFIX } from '../../logic/registry';
import type { ViewContract } from '../../shell/contract';
import { Section } from '../../shell/Section';
import { spaces as css } from '../../styles/modules';
import { CardBoundary } from '../today/CardBoundary';
import { ProgressBar } from '../../shell/ProgressBar';

const spaceStyle = (color: string) => ({ '--space': color });

function Totals({ cards }: { cards: readonly CardResult[] }) {
  const totals = overviewTotals(cards);
  return (
    <div class={css['totals']} role="group" aria-label={OVERVIEW_TEXTS.totalsLabel}>
      <div>
        <span>{OVERVIEW_TEXTS.tasksToday}</span>
        <strong>
          {totals.done}
          <small> / {totals.tasks}</small>
        </strong>
      </div>
      <div>
        <span>{OVERVIEW_TEXTS.focusToday}</span>
        <strong>{clockDuration(totals.focusToday)}</strong>
      </div>
      <div>
        <span>{OVERVIEW_TEXTS.focusWeek}</span>
        <strong>{clockDuration(totals.focusWeek)}</strong>
      </div>
      <div>
        <span>{OVERVIEW_TEXTS.spaces}</span>
        <strong>{totals.spaces}</strong>
      </div>
    </div>
  );
}

function CardHead({ name, running }: { name: string; running: boolean }) {
  return (
    <header class={css['cardHead']}>
      <h3>{name}</h3>
      {running && <span class="tag green">{OVERVIEW_TEXTS.focusing}</span>}
    </header>
  );
}

function Card({ card, onOpen }: { card: SpaceCard; onOpen: () => void }) {
  const texts = cardTexts(card);
  return (
    <article class={css['card']} aria-label={card.name} data-space={card.id} style={spaceStyle(card.color)}>
      <CardHead name={card.name} running={card.running} />
      <p class={css['cardTitle']}>{card.title}</p>
      <div class={css['today']}>
        <span>
          <strong>{card.todayDone}</strong>
          <small>{texts.ofToday}</small>
        </span>
        <span>{texts.percentText}</span>
      </div>
      <ProgressBar
        label={texts.progressLabel}
        percent={texts.percent}
        fill={texts.fraction}
        color="var(--space)"
      />
      <dl class={css['facts']}>
        {texts.facts.map((fact) => (
          <div key={fact.term}>
            <dt>{fact.term}</dt>
            <dd>{fact.value}</dd>
          </div>
        ))}
      </dl>
      {texts.countdown !== null && (
        <p class={css['countdown']}>
          <span>{texts.countdown.title}</span>
          <span>{texts.countdown.left}</span>
        </p>
      )}
      <button type="button" class={css['open']} onClick={onOpen}>
        {texts.openLabel}
      </button>
    </article>
  );
}

interface CardsProps {
  cards: readonly CardResult[];
  snapshot: Snapshot;
  navigate: (viewId: string) => void;
}

function Cards({ cards, snapshot, navigate }: CardsProps) {
  return (
    <div class={css['cards']}>
      {cards.map((result) => {
        const id = result.ok ? result.card.id : result.id;
        if (!result.ok) {
          return (
            <article key={id} class={css['card']} aria-label={result.name} data-space={id} style={spaceStyle(result.color)}>
              <CardHead name={result.name} running={false} />
              <p class="form-error" role="alert">
                {result.text}
              </p>
            </article>
          );
        }
        return (
          <CardBoundary key={id} resetKey={snapshot}>
            <Card card={result.card} onOpen={() => navigate(openTarget(id, snapshot))} />
          </CardBoundary>
        );
      })}
    </div>
  );
}

function NewSpace({ snapshot, now, busy, run, navigate }: ViewContract) {
  const [name, setName] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const fieldId = useId();
  const file = snapshot.spaces;
  const full = file.spaces.length >= MAX_SPACES;

  const submit = async (event: Event) => {
    event.preventDefault();
    const plan = planNewSpace(snapshot, name, now);
    if (plan.kind === 'nothing') return;
    if (plan.kind === 'problem') {
      setProblem(plan.text);
      return;
    }
    setProblem(null);
    if (await run({ kind: 'save_spaces', spaces: plan.spaces })) {
      setName('');
      navigate(SPACE_VIEW_PREFIX + plan.id);
    }
  };

  return (
    <Section title={OVERVIEW_TEXTS.newTitle} aside={<span class="tag">{OVERVIEW_TEXTS.newTag}</span>}>
      <p class="caption">
        {OVERVIEW_TEXTS.newCaption} {newSpaceNote(pagePlatform(), file.main.name)}
      </p>
      <form class={css['create']} noValidate onSubmit={(event) => void submit(event)}>
        <div class="field">
          <label for={fieldId}>{OVERVIEW_TEXTS.nameLabel}</label>
          <input
            id={fieldId}
            type="text"
            maxLength={SPACE_NAME_MAX}
            placeholder={OVERVIEW_TEXTS.namePlaceholder}
            value={name}
            disabled={busy || full}
            onInput={(event) => setName(event.currentTarget.value)}
          />
        </div>
        <button type="submit" class="primary" disabled={busy || full || name.trim() === ''}>
          {OVERVIEW_TEXTS.create}
        </button>
        <span class="muted">{spaceCount(file)}</span>
      </form>
      {problem !== null && (
        <p class="form-error" role="alert">
          {problem}
        </p>
      )}
    </Section>
  );
}

function MainSpace({ snapshot, busy, run }: ViewContract) {
  const file = snapshot.spaces;
  const stored = file.main;
  const [name, setName] = useState(stored.name);
  const [color, setColor] = useState(stored.color);
  const nameId = useId();
  const colorId = useId();

  // The form follows the stored values whenever they change.
  useEffect(() => {
    setName(stored.name);
    setColor(stored.color);
  }, [stored.name, stored.color]);

  const submit = (event: Event) => {
    event.preventDefault();
    if (name.trim() === '') return;
    void run({ kind: 'save_spaces', spaces: mainSpaceSaved(file, name, color) });
  };

  return (
    <Section
      title={`${stored.name} space`}
      aside={<span class="tag">{OVERVIEW_TEXTS.mainTag}</span>}
      collapsible
    >
      <p class="caption">{OVERVIEW_TEXTS.mainCaption}</p>
      <form class={css['mainForm']} noValidate onSubmit={submit}>
        <div class="field">
          <label for={nameId}>{OVERVIEW_TEXTS.nameLabel}</label>
          <input
            id={nameId}
            type="text"
            maxLength={SPACE_NAME_MAX}
            value={name}
            onInput={(event) => setName(event.currentTarget.value)}
          />
        </div>
        <div class="field">
          <label for={colorId}>{OVERVIEW_TEXTS.colourLabel}</label>
          <input id={colorId} type="color" value={color} onInput={(event) => setColor(event.currentTarget.value)} />
        </div>
        <button type="submit" class="primary" disabled={busy || !mainSpaceChanged(file, name, color)}>
          {OVERVIEW_TEXTS.save}
        </button>
      </form>
    </Section>
  );
}

export function Overview(contract: ViewContract) {
  const { snapshot, now } = contract;
  const cards = overviewCards(snapshot, now);
  const navigate = useRef(contract.navigate);
  navigate.current = contract.navigate;
  // The cards keep their objects from tick to tick, so their markup is reused too.
  const shown = useMemo(
    () => <Cards cards={cards} snapshot={snapshot} navigate={(id) => navigate.current(id)} />,
    [cards, snapshot],
  );
  return (
    <div class="view-stack">
      <Totals cards={cards} />
      {shown}
      <NewSpace {...contract} />
      <MainSpace {...contract} />
    </div>
  );
}
