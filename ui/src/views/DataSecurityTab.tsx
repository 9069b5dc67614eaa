// The settings tab "数据与安全": change of master password, import, encrypted
// backup and restore, plain export. Files are chosen in the system's dialogs,
// which the shell opens: the page never names a path.
import { Fragment } from "preact";
import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import { failureText, type ImportResult, type PickedFile } from "../api";
import { CATEGORY_LABELS } from "../lib/categories";
import { useActions } from "../store";
import { rateStrength } from "../strength";
import { PasswordField } from "./PasswordField";

const MIN_LENGTH = 6;

const FORMAT_LABELS: Readonly<Record<string, string>> = {
  chrome_csv: "Chrome / Edge 浏览器 CSV",
  firefox_csv: "Firefox 浏览器 CSV",
  bitwarden_json: "Bitwarden JSON",
  keepass_xml: "KeePass XML",
  arkvale_json: "Arkvale 导出文件",
  arkvale_backup: "Arkvale 备份",
};

const categoryLabel = (c: string) => (CATEGORY_LABELS as Record<string, string>)[c] ?? c;

/** A line under a section: what happened, or what went wrong. */
type Notice = { kind: "ok" | "error"; text: string } | null;

function NoticeLine({ notice }: { notice: Notice }) {
  if (!notice) return null;
  const error = notice.kind === "error";
  return (
    <div
      role={error ? "alert" : "status"}
      style={{
        marginTop: "8px",
        fontSize: "12px",
        color: error ? "var(--danger)" : "var(--success)",
        background: error ? "var(--danger-bg)" : "transparent",
        padding: error ? "8px 12px" : 0,
        borderRadius: "var(--radius-sm)",
      }}
    >
      {notice.text}
    </div>
  );
}

function buttonStyle(primary: boolean, disabled: boolean) {
  return {
    height: "34px",
    padding: "0 16px",
    borderRadius: "var(--radius-sm)",
    fontSize: "13px",
    fontWeight: 500,
    color: primary ? "#fff" : "var(--text-primary)",
    background: primary ? "var(--accent)" : "var(--bg-secondary)",
    border: primary ? "none" : "1px solid var(--border)",
    opacity: disabled ? 0.5 : 1,
    cursor: disabled ? "not-allowed" : "pointer",
  } as const;
}

function Button(props: { primary?: boolean; disabled?: boolean; onClick(): void; children: ComponentChildren }) {
  const disabled = props.disabled ?? false;
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={props.onClick}
      style={buttonStyle(props.primary ?? false, disabled)}
    >
      {props.children}
    </button>
  );
}

function Section(props: { id: string; title: string; description: string; children: ComponentChildren }) {
  return (
    <section aria-labelledby={`${props.id}-title`} data-section={props.id}>
      <h3
        id={`${props.id}-title`}
        style={{ fontSize: "13px", fontWeight: 500, color: "var(--text-primary)", marginBottom: "4px" }}
      >
        {props.title}
      </h3>
      <div style={{ fontSize: "12px", color: "var(--text-tertiary)", marginBottom: "12px" }}>{props.description}</div>
      {props.children}
    </section>
  );
}

const labelStyle = {
  display: "block",
  fontSize: "12px",
  fontWeight: 500,
  color: "var(--text-secondary)",
  marginBottom: "6px",
} as const;

function StrengthMeter({ password }: { password: string }) {
  if (password === "") return null;
  const strength = rateStrength(password);
  return (
    <div
      id="change-strength"
      data-testid="change-strength"
      style={{ display: "flex", alignItems: "center", marginTop: "8px" }}
    >
      <div style={{ flex: 1, display: "flex", gap: "4px" }} aria-hidden="true">
        {[1, 2, 3, 4].map((bar) => (
          <div
            key={bar}
            data-bar={bar}
            style={{
              flex: 1,
              height: "3px",
              borderRadius: "2px",
              background: bar <= strength.level ? strength.color : "var(--border)",
              transition: "background-color 0.2s",
            }}
          />
        ))}
      </div>
      <span style={{ marginLeft: "8px", fontSize: "11px", color: strength.color, whiteSpace: "nowrap" }}>
        <span style={{ position: "absolute", width: "1px", height: "1px", overflow: "hidden", clip: "rect(0 0 0 0)" }}>
          密码强度：
        </span>
        {strength.label}
      </span>
    </div>
  );
}

function ChangePassword() {
  const store = useActions();
  const [oldPassword, setOld] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [shown, setShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<Notice>(null);

  const mismatch = confirm !== "" && confirm !== password;
  const enabled = !busy && oldPassword !== "" && password.length >= MIN_LENGTH && password === confirm;

  const submit = async () => {
    if (!enabled) return;
    setNotice(null);
    setBusy(true);
    try {
      // Sent exactly as typed: nothing is trimmed.
      await store.api.changeMasterPassword(oldPassword, password);
      setOld("");
      setPassword("");
      setConfirm("");
      setNotice({ kind: "ok", text: "主密码已修改，下次解锁请使用新密码" });
    } catch (e) {
      setNotice({ kind: "error", text: failureText(e) });
    } finally {
      setBusy(false);
    }
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      void submit();
    }
  };

  return (
    <Section id="change-password" title="修改主密码" description="修改后需使用新密码解锁，已保存的数据不受影响。">
      <div style={{ display: "flex", flexDirection: "column", gap: "12px" }}>
        <div>
          <label for="change-old" style={labelStyle}>
            当前主密码
          </label>
          <PasswordField
            id="change-old"
            value={oldPassword}
            placeholder="当前主密码"
            shown={shown}
            onInput={setOld}
            onToggleShown={() => setShown(!shown)}
            onKeyDown={onKeyDown}
          />
        </div>
        <div>
          <label for="change-new" style={labelStyle}>
            新主密码
          </label>
          <PasswordField
            id="change-new"
            describedBy={password ? "change-strength" : undefined}
            value={password}
            placeholder="至少 6 个字符"
            shown={shown}
            onInput={setPassword}
            onToggleShown={() => setShown(!shown)}
            onKeyDown={onKeyDown}
          />
          <div aria-live="polite">
            <StrengthMeter password={password} />
          </div>
        </div>
        <div>
          <label for="change-confirm" style={labelStyle}>
            确认新密码
          </label>
          <PasswordField
            id="change-confirm"
            value={confirm}
            placeholder="再次输入新主密码"
            shown={shown}
            danger={mismatch}
            describedBy={mismatch ? "change-mismatch" : undefined}
            onInput={setConfirm}
            onToggleShown={() => setShown(!shown)}
            onKeyDown={onKeyDown}
          />
          {mismatch && (
            <p id="change-mismatch" style={{ marginTop: "4px", fontSize: "11px", color: "var(--danger)" }}>
              两次密码不一致
            </p>
          )}
        </div>
        <div>
          <Button primary disabled={!enabled} onClick={() => void submit()}>
            修改主密码
          </Button>
        </div>
      </div>
      <NoticeLine notice={notice} />
    </Section>
  );
}

/** Counts of a dry run or an import, in the words of the panel. */
function ResultSummary({ result, preview }: { result: ImportResult; preview: boolean }) {
  const categories = Object.entries(result.by_category);
  const count = preview ? categories.reduce((n, [, c]) => n + c, 0) : result.imported;
  return (
    <div data-testid="import-summary" style={{ fontSize: "12px", color: "var(--text-secondary)", lineHeight: 1.8 }}>
      <div>
        {FORMAT_LABELS[result.format] ?? result.format}：共 {result.total} 项，{preview ? "将导入" : "已导入"} {count}{" "}
        项
      </div>
      {categories.length > 0 && (
        <ul style={{ paddingLeft: "18px" }}>
          {categories.map(([c, n]) => (
            <li key={c}>
              {categoryLabel(c)}：{n} 项
            </li>
          ))}
        </ul>
      )}
      {result.duplicates > 0 && (
        <div>
          重复 {result.duplicates} 项（与已有条目或文件中前面的项相同），{preview ? "将跳过" : "已跳过"}
        </div>
      )}
      {result.skipped.length > 0 && (
        <Fragment>
          <div>无法读取 {result.skipped.length} 项：</div>
          <ul style={{ paddingLeft: "18px" }}>
            {result.skipped.map((s) => (
              <li key={s.item}>
                第 {s.item} 项：{s.reason}
              </li>
            ))}
          </ul>
        </Fragment>
      )}
    </div>
  );
}

function reloadAfterWrite(store: ReturnType<typeof useActions>): Promise<void> {
  // The list shows the new entries; a failed reload leaves them for the next one.
  return store.loadEntries().catch(() => undefined);
}

function Import() {
  const store = useActions();
  const [busy, setBusy] = useState(false);
  const [preview, setPreview] = useState<{ file: PickedFile; result: ImportResult } | null>(null);
  const [done, setDone] = useState<ImportResult | null>(null);
  const [notice, setNotice] = useState<Notice>(null);

  const choose = async () => {
    setNotice(null);
    setDone(null);
    setBusy(true);
    try {
      const file = await store.api.pickImportFile();
      if (file === null) return; // dialog cancelled: nothing done
      const result = await store.api.importEntries(file.content, "auto", true);
      setPreview({ file, result });
    } catch (e) {
      setNotice({ kind: "error", text: failureText(e) });
    } finally {
      setBusy(false);
    }
  };
  const confirm = async () => {
    if (!preview) return;
    setNotice(null);
    setBusy(true);
    try {
      const result = await store.api.importEntries(preview.file.content, "auto", false);
      setPreview(null);
      setDone(result);
      await reloadAfterWrite(store);
    } catch (e) {
      setNotice({ kind: "error", text: failureText(e) });
    } finally {
      setBusy(false);
    }
  };

  const writable = preview ? Object.values(preview.result.by_category).reduce((n, c) => n + c, 0) : 0;
  return (
    <Section
      id="import"
      title="导入"
      description="从浏览器或其他密码管理器导入：Chrome / Edge 与 Firefox 导出的 CSV、Bitwarden 未加密 JSON、KeePass 2 XML，以及 Arkvale 导出的 JSON。与已有条目相同的项会自动跳过。"
    >
      {preview ? (
        <div
          style={{
            padding: "12px",
            borderRadius: "var(--radius-sm)",
            border: "1px solid var(--border)",
            background: "var(--bg-secondary)",
          }}
        >
          <div
            style={{
              fontSize: "12px",
              color: "var(--text-primary)",
              fontWeight: 500,
              marginBottom: "6px",
              wordBreak: "break-all",
            }}
          >
            {preview.file.name}
          </div>
          <ResultSummary result={preview.result} preview />
          <div style={{ display: "flex", gap: "8px", marginTop: "12px" }}>
            <Button primary disabled={busy || writable === 0} onClick={() => void confirm()}>
              确认导入
            </Button>
            <Button disabled={busy} onClick={() => setPreview(null)}>
              取消
            </Button>
          </div>
        </div>
      ) : (
        <Button disabled={busy} onClick={() => void choose()}>
          选择文件…
        </Button>
      )}
      {done && (
        <div role="status" style={{ marginTop: "8px" }}>
          <ResultSummary result={done} preview={false} />
        </div>
      )}
      <NoticeLine notice={notice} />
    </Section>
  );
}

function Backup() {
  const store = useActions();
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<Notice>(null);
  const run = async () => {
    setNotice(null);
    setBusy(true);
    try {
      const written = await store.api.backupVault();
      if (written !== null) setNotice({ kind: "ok", text: `已备份到 ${written.file}` });
    } catch (e) {
      setNotice({ kind: "error", text: failureText(e) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <Section id="backup" title="备份" description="将加密的保险库保存为备份文件，恢复时需要输入备份当时的主密码。">
      <Button disabled={busy} onClick={() => void run()}>
        备份保险库…
      </Button>
      <NoticeLine notice={notice} />
    </Section>
  );
}

function Restore() {
  const store = useActions();
  const [password, setPassword] = useState("");
  const [shown, setShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState<ImportResult | null>(null);
  const [notice, setNotice] = useState<Notice>(null);
  const run = async () => {
    if (password === "" || busy) return;
    setNotice(null);
    setDone(null);
    setBusy(true);
    try {
      const result = await store.api.restoreVault(password);
      if (result === null) return; // dialog cancelled: nothing done
      setPassword("");
      setDone(result);
      await reloadAfterWrite(store);
    } catch (e) {
      setNotice({ kind: "error", text: failureText(e) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <Section id="restore" title="从备份恢复" description="将备份中的条目合并到当前保险库，已有的相同条目不会重复添加。">
      <div style={{ display: "flex", gap: "8px", alignItems: "flex-start" }}>
        <div style={{ flex: 1 }}>
          <PasswordField
            ariaLabel="备份的主密码"
            value={password}
            placeholder="备份的主密码"
            shown={shown}
            onInput={setPassword}
            onToggleShown={() => setShown(!shown)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                void run();
              }
            }}
          />
        </div>
        <div style={{ paddingTop: "3px" }}>
          <Button disabled={busy || password === ""} onClick={() => void run()}>
            选择备份文件…
          </Button>
        </div>
      </div>
      {done && (
        <div role="status" style={{ marginTop: "8px" }}>
          <ResultSummary result={done} preview={false} />
        </div>
      )}
      <NoticeLine notice={notice} />
    </Section>
  );
}

function PlainExport() {
  const store = useActions();
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<Notice>(null);
  const run = async () => {
    setAsking(false);
    setBusy(true);
    try {
      const written = await store.api.exportPlain();
      if (written !== null) setNotice({ kind: "ok", text: `已导出到 ${written.file}` });
    } catch (e) {
      setNotice({ kind: "error", text: failureText(e) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <Section id="export" title="导出明文" description="将所有条目导出为 JSON 文件，可用于迁移到其他工具。">
      {asking ? (
        <div
          role="alertdialog"
          aria-labelledby="export-warning"
          style={{ padding: "12px", borderRadius: "var(--radius-sm)", background: "var(--danger-bg)" }}
        >
          <p id="export-warning" style={{ fontSize: "12px", color: "var(--danger)", marginBottom: "12px" }}>
            ⚠️ 导出的文件以明文保存所有密码，任何能读取该文件的人都能看到它们。请妥善保管，用完及时删除。
          </p>
          <div style={{ display: "flex", gap: "8px" }}>
            <Button primary onClick={() => void run()}>
              继续导出
            </Button>
            <Button onClick={() => setAsking(false)}>取消</Button>
          </div>
        </div>
      ) : (
        <Button
          disabled={busy}
          onClick={() => {
            setNotice(null);
            setAsking(true);
          }}
        >
          导出明文…
        </Button>
      )}
      <NoticeLine notice={notice} />
    </Section>
  );
}

export function DataSecurityTab() {
  const parts = [ChangePassword, Import, Backup, Restore, PlainExport];
  return (
    <div style={{ maxWidth: "460px", display: "flex", flexDirection: "column", gap: "24px" }}>
      <h2 style={{ fontSize: "16px", fontWeight: 600, color: "var(--text-primary)" }}>数据与安全</h2>
      {parts.map((Part, i) => (
        <Fragment key={i}>
          <Part />
          {i < parts.length - 1 && <div style={{ height: "1px", background: "var(--border)" }} />}
        </Fragment>
      ))}
    </div>
  );
}
