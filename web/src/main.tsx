import { render } from 'preact';

function App() {
  return <main>Orvane</main>;
}

const root = document.getElementById('root');
if (root) render(<App />, root);
