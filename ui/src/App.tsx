export function App() {
  return <div class="loading-screen">加载中...</div>;
}
