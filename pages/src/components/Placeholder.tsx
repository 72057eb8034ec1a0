// The interim content of a page whose real content is still to come: its window's
// title in the page's shell, so each window shows that it loaded.
export function Placeholder({ title, palette = false }: { title: string; palette?: boolean }) {
  return (
    <main className={palette ? 'palette-shell' : 'page-placeholder'}>
      <h1 className="brand">{title}</h1>
      <p>Cutloom Desktop 0.8.5</p>
    </main>
  );
}
